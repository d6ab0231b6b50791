// Run before the runtime starts, on its main thread, and not on the program's
// own threads. Under node the .wasm file is read here; in a Web Worker each
// message that the page posts is a line of input, or, when it is not a
// string, the end of input: they wait here until the program starts to read
// (tolvane_start_input in platform_wasm_library.js).
(function() {
  if (Module['ENVIRONMENT_IS_PTHREAD']) {
    return;
  }
  // Emscripten's loader would fetch the .wasm file by a path, which node's
  // fetch takes for no URL at all; given the file's bytes, it loads them.
  if (typeof process == 'object' && typeof process.versions == 'object' &&
      typeof process.versions.node == 'string') {
    Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
  } else if (typeof importScripts == 'function') {
    var input = Module['tolvaneInput'] = {waiting: [], give: null};
    self.onmessage = function(message) {
      var bytes =
          typeof message.data == 'string' ? new TextEncoder().encode(message.data + '\n') : null;
      if (input.give) {
        input.give(bytes);
      } else {
        input.waiting.push(bytes);
      }
    };
  }
})();

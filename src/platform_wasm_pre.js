// The JavaScript half of platform_wasm.cpp's input, run before the runtime
// starts. Under node, standard input is read as it comes on the main thread,
// which is free while the program runs on threads of its own; in a Web
// Worker, each message that the page posts is a line of input, and one that
// is not a string ends the input. Either way the bytes wait here until the
// runtime is up and then go to the program's queue.
(function() {
  if (Module['ENVIRONMENT_IS_PTHREAD']) {
    return;
  }
  var isNode = typeof process == 'object' && typeof process.versions == 'object' &&
               typeof process.versions.node == 'string';
  // Emscripten's loader would fetch the .wasm file by a path, which node's
  // fetch takes for no URL at all; given the file's bytes, it loads them.
  if (isNode) {
    Module['wasmBinary'] = require('fs').readFileSync(__filename.replace(/\.js$/, '.wasm'));
  }
  var waiting = [];
  var isReady = false;
  function give(bytes) {
    if (!isReady) {
      waiting.push(bytes);
    } else if (bytes === null) {
      Module['_tolvane_end_input']();
    } else if (bytes.length > 0) {
      var at = Module['_malloc'](bytes.length);
      HEAPU8.set(bytes, at);
      Module['_tolvane_push_input'](at, bytes.length);
      Module['_free'](at);
    }
  }
  var onRuntimeInitialized = Module['onRuntimeInitialized'];
  Module['onRuntimeInitialized'] = function() {
    isReady = true;
    waiting.splice(0).forEach(give);
    if (onRuntimeInitialized) {
      onRuntimeInitialized();
    }
  };
  if (isNode) {
    process.stdin.on('data', function(chunk) { give(chunk); });
    process.stdin.on('end', function() { give(null); });
    // An input that fails has ended; unhandled, its error would end node.
    process.stdin.on('error', function() { give(null); });
  } else if (typeof importScripts == 'function') {
    self.onmessage = function(message) {
      give(typeof message.data == 'string' ? new TextEncoder().encode(message.data + '\n') : null);
    };
  }
})();

// The JavaScript half of platform_wasm.cpp, run on the runtime's main thread,
// which is free while the program runs on threads of its own. Under node the
// input is standard input, the replies go to the process's own descriptor, as
// the native program writes them, and the log is a file of node's. In a Web
// Worker the input is the page's messages (platform_wasm_pre.js), each whole
// line of standard output is posted to the page, which reads replies a line
// at a time, and there is no log.
mergeInto(LibraryManager.library, {
  // Hands the bytes to the program's input queue; null ends the input.
  $tolvaneGiveInput: function(bytes) {
    if (bytes === null) {
      Module['_tolvane_end_input']();
    } else if (bytes.length > 0) {
      var at = Module['_malloc'](bytes.length);
      HEAPU8.set(bytes, at);
      Module['_tolvane_push_input'](at, bytes.length);
      Module['_free'](at);
    }
  },

  // Under node: an interrupt never ends the program, and SIGTERM is ignored
  // or, caught, ends the input, as the native program's; a program that has
  // not ended 500 ms later, its reply waiting for a reader or its end slow in
  // coming, is ended here. A Web Worker has no signals.
  tolvane_settle_signals__proxy: 'sync',
  tolvane_settle_signals__sig: 'vi',
  tolvane_settle_signals: function(is_caught) {
    if (!ENVIRONMENT_IS_NODE) {
      return;
    }
    if (!process.listenerCount('SIGINT')) {
      process.on('SIGINT', function() {});
    }
    process.removeAllListeners('SIGTERM');
    process.on('SIGTERM', !is_caught ? function() {} : function() {
      Module['_tolvane_end_signal']();
      setTimeout(function() { process.exit(0); }, 500);
    });
  },

  // Starts passing input once the program first reads, so that a program
  // that never reads (--help, a bad option) takes none.
  tolvane_start_input__deps: ['$tolvaneGiveInput'],
  tolvane_start_input__proxy: 'sync',
  tolvane_start_input__sig: 'v',
  tolvane_start_input: function() {
    if (ENVIRONMENT_IS_NODE) {
      process.stdin.on('data', tolvaneGiveInput);
      process.stdin.on('end', function() { tolvaneGiveInput(null); });
      // An input that fails has ended; unhandled, its error would end node.
      process.stdin.on('error', function() { tolvaneGiveInput(null); });
    } else if (Module['tolvaneInput']) {
      var input = Module['tolvaneInput'];
      input.give = tolvaneGiveInput;
      input.waiting.splice(0).forEach(tolvaneGiveInput);
    }
  },

  // Opens the log at the path, emptied, for appending; returns node's
  // descriptor of it, or -1 with the reason written to the buffer, or -2
  // where there is no file system.
  tolvane_open_log__proxy: 'sync',
  tolvane_open_log__sig: 'iiii',
  tolvane_open_log: function(path, reason, reason_size) {
    if (!ENVIRONMENT_IS_NODE) {
      return -2;
    }
    var fs = require('fs');
    try {
      var log = fs.openSync(UTF8ToString(path), 'a');
      fs.ftruncateSync(log, 0);
      return log;
    } catch (error) {
      stringToUTF8(error.message, reason, reason_size);
      return -1;
    }
  },

  $tolvaneReplyLines: {rest: ''},
  tolvane_write_reply__deps: ['$tolvaneReplyLines'],
  tolvane_write_reply__proxy: 'sync',
  tolvane_write_reply__sig: 'viii',
  tolvane_write_reply: function(descriptor, text, length) {
    // A copy: the memory is shared, and node and TextDecoder take no views of it.
    var bytes = HEAPU8.slice(text, text + length);
    if (ENVIRONMENT_IS_NODE) {
      var fs = require('fs');
      var written = 0;
      while (written < bytes.length) {
        try {
          written += fs.writeSync(descriptor, bytes, written, bytes.length - written);
        } catch (error) {
          // A terminal that node has made non-blocking is only full for now;
          // an output that is gone is given up.
          if (error.code !== 'EAGAIN') {
            return;
          }
        }
      }
      return;
    }
    if (descriptor !== 1) {
      return;
    }
    var lines = tolvaneReplyLines.rest + new TextDecoder().decode(bytes);
    var end = lines.indexOf('\n');
    while (end >= 0) {
      postMessage(lines.slice(0, end));
      lines = lines.slice(end + 1);
      end = lines.indexOf('\n');
    }
    tolvaneReplyLines.rest = lines;
  },
});

// The JavaScript half of platform_wasm.cpp's output, run on the runtime's main
// thread: under node the bytes go to the process's own descriptor, as the
// native program writes them; in a Web Worker each whole line of standard
// output is posted to the page, which reads replies a line at a time.
mergeInto(LibraryManager.library, {
  $tolvaneReplyLines: {},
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
    var lines = (tolvaneReplyLines.rest || '') + new TextDecoder().decode(bytes);
    var end = lines.indexOf('\n');
    while (end >= 0) {
      postMessage(lines.slice(0, end));
      lines = lines.slice(end + 1);
      end = lines.indexOf('\n');
    }
    tolvaneReplyLines.rest = lines;
  },
});

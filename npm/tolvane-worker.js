// A Web Worker that runs tolvane. Post it a line of UCI, or of the full
// protocol when the worker's URL ends in "#full", and it posts back each line
// of the engine's replies; post it anything but a string to end its input.
// After "quit" the engine has ended, and the page terminates the worker.
var Module = {
  arguments: [self.location.hash === "#full" ? "--full-protocol" : "--uci"],
  // The engine's threads load the runtime itself, not this file.
  mainScriptUrlOrBlob: new URL("tolvane.js", self.location.href).href,
};
importScripts("tolvane.js");

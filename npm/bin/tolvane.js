#!/usr/bin/env node
// tolvane under node: the same arguments and the same protocol lines on
// standard input and output as the native program.
require("../tolvane.js");

# Building for WebAssembly with Debian's emscripten, for node and for a Web
# Worker in a browser. The engine runs on threads of its own: main() on one
# (PROXY_TO_PTHREAD), so that the runtime's own thread stays free to pass
# input and replies, and two more started with the runtime, the input thread
# and the first search's, so that neither waits for a worker to load. The
# runtime exits when main() returns, with its status. The memory is fixed:
# growing a shared memory makes every access from JavaScript slower.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(CMAKE_CXX_FLAGS_INIT -pthread)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-pthread -sPROXY_TO_PTHREAD -sEXIT_RUNTIME=1 -sPTHREAD_POOL_SIZE=2 -sINITIAL_MEMORY=64MB")
# The optimising link runs emscripten's JavaScript tools under node, which
# find Debian's acorn (node-acorn) only through NODE_PATH.
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

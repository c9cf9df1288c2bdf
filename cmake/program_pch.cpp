// The unit that the single-file programs' shared precompiled header is made
// for (cmake/BuildSpeed.cmake); it holds nothing of its own.

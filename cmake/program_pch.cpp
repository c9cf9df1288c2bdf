// The unit that a shared precompiled header is made for (the single-file
// programs' in cmake/BuildSpeed.cmake, the layer libraries' in
// cmake/Layers.cmake); it holds nothing of its own.

// The translation unit that builds the precompiled Qt headers
// (QtHeadersPch.cmake); it has nothing of its own.

// The translation unit that builds the test programs' precompiled header
// (test_pch.h); it holds nothing of its own.

// The translation unit that builds the areas' precompiled header
// (std_pch.h); it holds nothing of its own.

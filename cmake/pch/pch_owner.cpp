// Compiled only so that its target builds the shared precompiled header the other targets reuse.

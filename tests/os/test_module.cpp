// A library with one export, for the loader tests.
extern "C" int MorvaniteTestAnswer() { return 42; }

// A shared library that is not an in-process server: it exports no DllGetClassObject.
extern "C" int MorvaniteNotAServer() { return 0; }

# Prints the decompressed contents of one stream of a compound file, read with olefile: a reader
# of the file format that shares no code with the program.
import sys
import zlib

import olefile

with olefile.OleFileIO(sys.argv[1]) as ole:
    data = ole.openstream(sys.argv[2]).read()
sys.stdout.buffer.write(zlib.decompress(data))

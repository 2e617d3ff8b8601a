# A host written in Python through ctypes, with no Qt of its own: it loads the library, opens the
# dialog twice, unloads the library, loads it again and opens the dialog once more. After each dialog
# it prints one line: "dialog N: ShowSearch=R GetID=ID error=TEXT". The library is the first argument.
import ctypes
import sys


def load_and_open(path, first, count):
    library = ctypes.CDLL(path)
    library.ShowSearch.restype = ctypes.c_int32
    library.GetID.restype = ctypes.c_char_p
    library.GetLastErrorText.restype = ctypes.c_char_p
    print("loaded: GetID=" + library.GetID().decode(), flush=True)
    for i in range(count):
        result = library.ShowSearch()
        print("dialog %d: ShowSearch=%d GetID=%s error=%s"
              % (first + i, result, library.GetID().decode(), library.GetLastErrorText().decode()),
              flush=True)
    handle = library._handle
    del library
    ctypes.CDLL(None).dlclose.argtypes = [ctypes.c_void_p]
    ctypes.CDLL(None).dlclose(ctypes.c_void_p(handle))


def main():
    if len(sys.argv) != 2:
        print("usage: python-host LIBRARY", file=sys.stderr)
        return 2
    load_and_open(sys.argv[1], 1, 2)
    load_and_open(sys.argv[1], 3, 1)
    print("done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

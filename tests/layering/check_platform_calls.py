#!/usr/bin/env python3
"""Fails when an engine library that must not call the operating system does.

  check_platform_calls.py NM ARCHIVE...

Reads the symbols each archive's objects leave undefined (what they call
outside themselves) and reports every one that reaches files, the
environment, the clock, processes or the network. Only the host library may;
the rest reach those through it, so that they build and run for wasm32-wasi.
"""
import re
import subprocess
import sys

C_CALLS = set("""
open open64 openat openat64 creat read pread pread64 readv write pwrite pwrite64 writev close
stat stat64 fstat fstat64 lstat lstat64 fstatat fstatat64 statx __xstat __fxstat __lxstat access faccessat
opendir fdopendir readdir readdir64 closedir scandir fopen fopen64 freopen fdopen
rename renameat unlink unlinkat mkdir mkdirat rmdir readlink readlinkat realpath getcwd chdir flock fsync
mmap munmap dlopen
getenv secure_getenv setenv unsetenv putenv
clock_gettime gettimeofday time clock localtime localtime_r gmtime gmtime_r
fork vfork execv execve execvp execvpe posix_spawn posix_spawnp system popen getpid kill raise
socket connect bind listen accept accept4 getaddrinfo
""".split())

# The C++ library's doors to the same things, by demangled prefix.
CXX_CALLS = (
    "std::filesystem::",
    "std::chrono::_V2::system_clock::now",
    "std::chrono::_V2::steady_clock::now",
    "std::basic_filebuf",
    "std::basic_ifstream",
    "std::basic_ofstream",
    "std::basic_fstream",
    "std::random_device",
)

# "archive[member.o]: symbol U" (a demangled symbol may hold spaces)
LINE = re.compile(r"^.*?\[(?P<member>[^\]]*)\]: (?P<symbol>.*) [Uvw]\s*$")


def undefined(nm, archive):
    """(member, symbol) pairs of what the archive's objects leave undefined."""
    out = subprocess.run([nm, "-u", "-C", "-P", "-A", archive], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        match = LINE.match(line)
        if match:
            yield match.group("member"), match.group("symbol")


def forbidden(symbol):
    bare = symbol.split("@", 1)[0]
    return bare in C_CALLS or bare.startswith(CXX_CALLS)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    nm, archives = argv[1], argv[2:]
    found = []
    for archive in archives:
        for member, symbol in undefined(nm, archive):
            if forbidden(symbol):
                found.append(f"{archive}({member}): calls {symbol}")
    for line in sorted(set(found)):
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

# cmake -DFILE=<file> -P WriteChecksum.cmake
# Writes <file>.sum, the SHA-256 of the file: ccache hashes this instead of
# a precompiled header (CCACHE_PCH_EXTSUM), which is the same information
# read once per build instead of once per object.
file(SHA256 "${FILE}" sum)
file(WRITE "${FILE}.sum" "${sum}\n")

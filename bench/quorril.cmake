# The data manager's readers walking runs and its save and restore of data sets, against a bare
# loop and raw zlib.
orvane_bench(quorril_bench
  SOURCES quorril_bench.cc
  LIBS Quorril Storage ovplatform ZLIB::ZLIB)

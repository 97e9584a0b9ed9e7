# The data manager's readers walking runs (against a bare loop, and against the same walk through
# a reader whose calls do nothing) and its save and restore of data sets, against raw zlib.
orvane_bench(quorril_bench
  SOURCES quorril_bench.cc quorril_bench_empty_reader.cc
  LIBS Quorril Storage ovplatform ZLIB::ZLIB)
# Appending runs through a write manager against appending them to bare arrays.
orvane_bench(quorril_append_bench
  SOURCES quorril_append_bench.cc
  LIBS Quorril ovplatform)

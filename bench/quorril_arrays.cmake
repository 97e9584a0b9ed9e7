# Appending and reading runs, and the change index, against plain baselines.
orvane_bench(quorril_arrays_bench
  SOURCES quorril_arrays_bench.cc
  LIBS quorril_arrays)

orvane_bench(bench_drivers SOURCES drivers_bench.cc LIBS ovdriver_core ovsim)

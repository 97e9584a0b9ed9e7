orvane_bench(bench_storage SOURCES storage_bench.cc LIBS Storage ZLIB::ZLIB)

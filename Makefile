# The two commands of the README: `make run` and `make test`. Both install what is missing first.
PRESET ?= release
JOBS   ?= $(shell nproc)
BIN     = build/$(PRESET)/bin
SAMPLE  = samples/corvimo-demo.avi

.PHONY: deps build run test test-asan test-tsan bench fuzz sample clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	$(BIN)/corvimo-decode --info $(SAMPLE)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

test-tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan

bench: build
	bench/compare.py --decode $(BIN)/corvimo-decode

FUZZ_TIME ?= 60
fuzz:
	@CORVIMO_FUZZ=1 scripts/install-deps.sh
	fuzz/run-fuzzers.sh $(FUZZ_TIME)

sample: deps
	samples/make-sample.sh

clean:
	rm -rf build

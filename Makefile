# The two commands of the README: `make run` and `make test`. Both install what is missing first.
PRESET ?= release
JOBS   ?= $(shell nproc)
TEST_JOBS ?= $(JOBS)
BIN     = build/$(PRESET)/bin
SAMPLE  = samples/corvimo-demo.avi

.PHONY: deps build run test test-asan test-tsan format-check bench av fuzz sample clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

# Plays the sample in the window; without a display, headless with a report and a snapshot.
SNAPSHOT = build/$(PRESET)/run-frame-125.png
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BIN)/corvimo $(SAMPLE); \
	else \
	  echo "no display: playing $(SAMPLE) headless with corvimo-play"; \
	  SDL_AUDIODRIVER=$${SDL_AUDIODRIVER:-dummy} $(BIN)/corvimo-play --report \
	    --snapshot-at 125:$(SNAPSHOT) $(SAMPLE) && echo "snapshot of frame 125: $(SNAPSHOT)"; \
	fi

test: build
	ctest --preset $(PRESET) -j $(TEST_JOBS) $(TEST_ARGS)

# Every test under the address and undefined-behaviour sanitizers.
test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

# The threaded subsystems under the thread sanitizer, fewer at a time (it slows them down
# tenfold). Left to the other builds: the window's random Stop/Exit storm (too long here), the
# window's fast-forward test, whose window thread can be too slow here to see fast forward
# under way before it has run through the whole film and the film has been reloaded, the A/V
# sync bars, which a tenfold slowdown of every thread puts out of reach, and the window's
# pictures of 720 x 576 films, which Qt scales and saves on threads of its own pool that the
# sanitizer cannot follow (it checks every row they touch, minutes per test).
TSAN_LABELS = playback|play_tests|audio|shell|window|platform|avi|storm|packet_threads
TSAN_LEFT_OUT = WindowStressTest|WindowCommandTest.FastForwardSteps|AvSync|WindowPaintTest.LargeFilms|WindowPaintTest.AnAnamorphic|WindowPaintTest.FullScreen|WindowControlsTest.SubtitlesAreDrawn
test-tsan:
	@$(MAKE) --no-print-directory test PRESET=tsan TEST_JOBS=6 \
	  TEST_ARGS="-L '$(TSAN_LABELS)' -E '$(TSAN_LEFT_OUT)'"

# Every C++ file as .clang-format lays it out (scripts/check-format.sh --fix formats them).
format-check: deps
	@scripts/check-format.sh

bench: build
	bench/compare.py --runs 5 --decode $(BIN)/corvimo-decode
	@if [ -x $(BIN)/open_bench ]; then $(BIN)/open_bench; fi

# The picture against the sound heard, through SDL's disk driver, and what playing costs.
av: build
	bench/av.py --play $(BIN)/corvimo-play

FUZZ_TIME ?= 60
fuzz:
	@CORVIMO_FUZZ=1 scripts/install-deps.sh
	fuzz/run-fuzzers.sh $(FUZZ_TIME)

sample: deps
	samples/make-sample.sh

clean:
	rm -rf build

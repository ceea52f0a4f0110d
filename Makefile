# Two commands: `make run` and `make test`. Both install what is missing,
# configure, build and assemble the program folder build/zarn/.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench sheet clean kill-test check-sanitize fuzz package

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

run: build
	cd $(BUILD)/zarn && ./zarn

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

# The kill test at full length: 10,000 saves killed at random moments.
kill-test: build
	cd $(BUILD) && ZARN_KILLS=10000 ./tests/store/tst_killtest

# The unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of their own (the real-window walkthrough left out).
SANITIZE_BUILD ?= build-sanitize
check-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
	    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined"
	cmake --build $(SANITIZE_BUILD)
	cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
	    UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -E 'walkthrough|smoke_window|installed|atspi'

# Every fuzz target for FUZZ_SECONDS (default 5 minutes) under libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, in a clang build folder
# of its own. New inputs go to FUZZ_BUILD/corpus-*; the committed corpus
# (tests/fuzz/corpus) is read as seeds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_TARGETS = records cipher settings vcard csv ics markdown backup davxml syncmerge manifest
fuzz:
	@bash scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_FUZZ=ON \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
	cmake --build $(FUZZ_BUILD) --target $(addprefix fuzz-,$(FUZZ_TARGETS))
	for t in $(FUZZ_TARGETS); do \
	    mkdir -p $(FUZZ_BUILD)/corpus-$$t && \
	    $(FUZZ_BUILD)/tests/fuzz/fuzz-$$t $(FUZZ_BUILD)/corpus-$$t tests/fuzz/corpus/$$t \
	        -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 || exit 1; \
	done

# A Debian package made by CPack from the install rules:
# $(BUILD)/zarn_<version>_<architecture>.deb, for `apt install ./zarn_*.deb`.
package: build
	cmake --build $(BUILD) --target package

bench: build
	bash bench/run.sh $(BUILD)

sheet: build
	bash tools/contact-sheet.sh $(BUILD)/zarn/GRAPHICS $(BUILD)/contact-sheet.png

clean:
	rm -rf $(BUILD)

# make demo: installs what it needs, builds, runs the rule on the demo practice.
# make test: installs what it needs, builds everything and runs every test
#   (the Windows DLL too, under Wine: make windows-test runs only those; and
#   the 32-bit DLL on an emulated x86 PC: make x86-test runs only those).

# PostgreSQL: libpq for regola-host's server archives, and the server
# itself, which make test starts on a throwaway cluster. xmllint
# (libxml2-utils) validates the JUnit report against its schema. gettext
# extracts and compiles regola-host's messages (po/); locales gives the
# Italian locale's definition, which the tests compile for themselves.
LINUX_PACKAGES := cmake ninja-build g++ pkg-config libsqlite3-dev libpugixml-dev \
	nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev \
	libpq-dev postgresql libxml2-utils time gettext locales

# The fuzz targets: clang with libFuzzer and the sanitizers' runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev

# The Windows DLL: mingw-w64 (POSIX thread model), widl (mingw-w64-tools)
# with Wine's IDL files (libwine-dev), GoogleTest's sources for the
# Windows tests, Wine to run them and a private X server for their dialogs.
# The DLL reads catalogues with pugixml, compiled in from Debian's source
# package (scripts/pugixml-source.sh; dpkg-dev unpacks it); regola-host.exe
# keeps its archive with SQLite, whose single file sqlite3.c is made from
# Debian's source package (scripts/sqlite-source.sh), by configure and make
# with Tcl's tclsh (tcl) and the native C compiler (gcc). The MSI
# packages: wixl and msitools (msiinfo, msibuild), run under faketime for
# reproducible time stamps, as widl is for the type library's. jq writes
# the release's bill of materials (scripts/dist/sbom.sh). The release's Authenticode signatures:
# osslsigncode, and for their test openssl (a throwaway CA).
WINDOWS_PACKAGES := mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools \
	wine wine64 libwine-dev googletest xvfb xauth x11-apps imagemagick zip unzip dpkg-dev \
	wixl msitools faketime jq osslsigncode openssl tcl gcc make

# The 32-bit DLL's tests: an emulated x86 PC (QEMU, no KVM needed) whose
# Debian mmdebstrap makes from this machine's apt sources (tests/x86).
X86_PACKAGES := qemu-system-x86 mmdebstrap e2fsprogs unzip

# The Linux regola-host as a Debian package (scripts/dist/deb.sh): dpkg-deb
# and dpkg-shlibdeps (dpkg-dev), its manual page from its --help texts
# (help2man), lintian to check it and mmdebstrap for the throwaway Debian
# it is installed in (tests/deb).
DEB_PACKAGES := dpkg-dev help2man lintian mmdebstrap

BUILD := build/linux
HOST := $(BUILD)/apps/regola-host/regola-host

.PHONY: all deps build test demo docs bench clean windows-deps windows windows-test x86-deps x86-guest x86-test screenshots dist fuzz-build fuzz sbom-validator deb-deps release

all: build

deps:
	@scripts/install-deps.sh $(LINUX_PACKAGES) $(FUZZ_PACKAGES)

build: deps
	cmake --preset linux
	cmake --build --preset linux

# The Linux tests run against a PostgreSQL server of their own as well as
# SQLite (tests/pg/with-postgres.sh starts it, and stops it however they end).
# The release is made before the Windows tests, which run it unpacked, and
# made again from a second x86 build at another path, which must give the
# same bytes (build/repro).
# If the machine has not got the emulated x86 PC yet, its root file system
# (Debian's downloads) is made first, in the background, while the rest
# builds; its Wine prefixes are made when its stage starts, on a quiet
# machine (tests/x86/make-guest.sh tells why).
# The Linux tool's Debian package is made from the release build and
# installed, used and purged in a throwaway Debian 12 root (tests/deb; its
# base root is cached: under a minute once it is there).
test: x86-guest build windows fuzz-build sbom-validator release
	tests/pg/with-postgres.sh ctest --preset linux
	ctest --preset fuzz
	scripts/dist.sh build/win64 build/win32 dist
	scripts/dist/deb.sh build/release dist
	tests/deb/check-deb.sh build/release dist
	tests/dist/check-dist.sh dist
	tests/dist/check-reproducible.sh build/win64 build/win32 dist
	tests/dist/check-sbom.sh dist
	tests/dist/check-signatures.sh build/win64 build/win32
	tests/win/run-wine-tests.sh build/win64 build/win32 build/linux dist
	tests/x86/run-x86-tests.sh build/win32 build/linux dist

# The fuzz targets (tests/fuzz), built with clang in build/fuzz. make test
# runs each briefly; make fuzz runs each for 10 million executions, or
# FUZZ_SECONDS seconds each (make fuzz FUZZ_SECONDS=600), keeping the inputs
# that reach new code in build/fuzz/corpus.
fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz

fuzz: fuzz-build
	scripts/fuzz.sh build/fuzz

windows-deps:
	@scripts/install-deps.sh $(WINDOWS_PACKAGES)
	@scripts/pugixml-source.sh
	@scripts/sqlite-source.sh

# rglTorvaR83.dll, regola-host.exe and the tests for x86_64 (run under
# Wine) and i686 (run under Wine on an emulated x86 PC: these machines
# cannot run 32-bit programs).
windows: windows-deps
	cmake --preset win64
	cmake --build --preset win64
	cmake --preset win32
	cmake --build --preset win32

# regola-host.exe's scenario run is compared with the Linux build's.
windows-test: build windows
	tests/win/run-wine-tests.sh build/win64 build/win32 build/linux

# The CycloneDX project's validator for the release's bills of materials
# (tests/dist/check-sbom.sh): the npm packages pinned by
# tests/dist/sbom/package-lock.json, installed beside it, again only when
# the lock changes. Node.js and npm from Debian where the machine has no npm
# (one installed otherwise is left as it is). XML support, an optional
# native module, is left out: the documents are JSON.
SBOM_VALIDATOR := tests/dist/sbom/node_modules/.installed
sbom-validator: $(SBOM_VALIDATOR)

$(SBOM_VALIDATOR): tests/dist/sbom/package.json tests/dist/sbom/package-lock.json
	@command -v npm >/dev/null || scripts/install-deps.sh nodejs npm
	cd tests/dist/sbom && npm ci --omit=optional --no-audit --no-fund
	touch $@

x86-deps:
	@scripts/install-deps.sh $(X86_PACKAGES)

x86-guest: x86-deps
	tests/x86/make-guest.sh --background

# The i686 build where practices run it, on an emulated x86 PC: 64-bit
# Windows with a 32-bit host (the x86 archive of make dist), and 32-bit
# Windows. The PC is made on first use and cached in
# /var/cache/rglTorvaR83-x86pc (README.md tells how to clear it).
x86-test: build windows x86-deps
	scripts/dist.sh build/win64 build/win32 dist
	tests/x86/run-x86-tests.sh build/win32 build/linux dist

# The rule's dialogs as Wine draws them, at 96 and 120 DPI, one PNG each in
# build/screenshots/; the guides' pictures among them also in docs/immagini/,
# where the guides in the sources link them (the release takes its own).
screenshots: windows-deps
	cmake --preset win64
	cmake --build --preset win64
	tests/win/screenshots.sh build/win64 build/screenshots
	mkdir -p docs/immagini
	for f in $$(sed -n 's/.*](immagini\/\([A-Za-z0-9_]*\.png\)).*/\1/p' docs/*.md | sort -u); do \
		cp build/screenshots/$$f docs/immagini/; done

# The rule's cost per event, optimised build (Google Benchmark); then how
# long the RAO list takes to come up under Wine, by catalogue size, and an
# event's cost through COM with the rule's trace off and on. The
# optimised build aligns functions and loops, so that where the linker
# happens to place the event's code does not swing the figures.
bench: deps windows-deps
	cmake --preset release
	cmake --build --preset release --target rgl_bench
	build/release/bench/rgl_bench
	cmake --preset win64
	cmake --build --preset win64 --target bench_lista_rao rglTorvaR83 rgl_win_tests
	bench/win/run-wine-bench.sh build/win64

deb-deps:
	@scripts/install-deps.sh $(DEB_PACKAGES)

# The Linux regola-host, optimised, without sanitizers: the program of the
# Debian package (only it: the preset's benchmarks are make bench's).
release: deps deb-deps
	cmake --preset release
	cmake --build --preset release --target regola-host

# The release for integrators: one zip per architecture in dist/ (the DLL,
# its type library, regola-host.exe, the register scripts, the registration
# as a WiX fragment, the guide, sums) and one MSI package per architecture,
# signed when RGL_SIGN_PKCS12 names a certificate (scripts/dist/sign.sh);
# and the Linux regola-host as a Debian package,
# dist/regola-host_VERSION_amd64.deb (scripts/dist/deb.sh).
dist: windows release
	scripts/dist.sh build/win64 build/win32 dist
	scripts/dist/deb.sh build/release dist

# The demo morning in brief: the events, the dialogs with the doctor's
# answers, the outcome (`regola-host run examples/mattina.json` tells all).
demo: build
	$(HOST) run --brief examples/mattina.json

# The integrators' guide's table of host members, from the scenario suite's
# host calls (make test checks that it is current).
docs: build
	$(HOST) contract --update docs/integrazione.md tests/scenarios

clean:
	rm -rf build

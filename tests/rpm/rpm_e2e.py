#!/usr/bin/env python3
"""The rpm channel end to end, with real rpm, createrepo_c and dnf.

A brand with an update feed on 127.0.0.1 and a throwaway OpenPGP key of its
own for rpm (rpm.asc): kavo-brand builds version A, whose .rpm holds the
Debian package's files and the repository's file and key; publish signs it
into FEED/rpm/ (rpmlint finds no error in the signed package). dnf installs
A from the repository into a throwaway root (its own rpm database,
configuration and cache: nothing of the machine's is touched), then B is
published and dnf upgrade, reading the .repo file A installed, brings it with
both signatures checked. A repomd.xml changed after signing and a package
signed by another key are refused. rpm -e takes the .repo file and the key
away.

The root holds no distribution, so a small package the test builds there
provides the shared libraries the client names. dnf reads the gpgkey
address of a .repo file outside --installroot, so the test points it at the
key file the package installed inside the root.

Usage: rpm_e2e.py --brand-tool build/tools/kavo-brand --kavo build/kavo --source .
Exit status 0 when it holds, 1 when not, 77 when it cannot run here (not root,
tools missing; with KAVO_E2E_REQUIRED set a missing tool fails instead).
"""
import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "apt"))
import apt_e2e  # noqa: E402
from apt_e2e import Feed, expect, run  # noqa: E402

SKIP = 77
TOOLS = ("gpg", "gpgconf", "rpm", "rpmbuild", "rpmsign", "rpmkeys", "createrepo_c", "dnf", "rpmlint",
         "dpkg-deb", "readelf")
VERSION_A, VERSION_B = "2.3.1", "2.3.2"


class Scenario(apt_e2e.Scenario):
    """The apt test's brand, keys and feed, with a key file for rpm alone."""
    KEY_FILE = "rpm.asc"

    def __init__(self, args, scratch):
        super().__init__(args, scratch)
        self.root = os.path.join(scratch, "root")
        self.repo_file = "/etc/yum.repos.d/%s.repo" % self.package
        self.key_file = "/etc/pki/rpm-gpg/RPM-GPG-KEY-" + self.package

    def make_brand(self, feed_address):
        super().make_brand(feed_address)
        self.brand_key = os.path.join(self.brand, self.KEY_FILE)

    def build(self, version):
        self.set_version(version)
        out = os.path.join(self.scratch, "out-" + version)
        self.fixture.build(self.tool, self.brand, out, "--no-windows", "--linux", self.kavo)
        rpm = os.path.join(out, "%s-%s-1.x86_64.rpm" % (self.package, version))
        deb = os.path.join(out, "%s_%s_amd64.deb" % (self.package, version))
        expect(os.path.exists(rpm) and os.path.exists(deb), "build %s: missing packages in %s: %s"
               % (version, out, os.listdir(out)))
        return out, rpm, deb

    def publish(self, out, check=True):
        first = [] if os.path.exists(os.path.join(self.feed_dir, "manifest.xml")) else ["--first"]
        return run([self.tool, "publish", self.brand, "--key", self.update_key, "-o", self.feed_dir,
                    "--from", out, "--rpm-key", self.fingerprint] + first, env=self.operator_env, check=check)

    def listing(self):
        """Every file of the feed and its bytes."""
        files = {}
        for folder, _, names in os.walk(self.feed_dir):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    files[os.path.relpath(os.path.join(folder, name), self.feed_dir)] = f.read()
        return files

    def verify(self):
        """kavo-brand verify over HTTP, as the players' dnf reads the feed."""
        return run([self.tool, "verify", self.feed_address, "--brand", self.brand], check=False)

    def pool_package(self, version):
        return os.path.join(self.feed_dir, "rpm", "packages", "%s-%s-1.x86_64.rpm" % (self.package, version))

    # --- the package ------------------------------------------------------
    def check_package(self, rpm, deb):
        """The .rpm's files are the .deb's, with the repository's beside them."""
        listing = run(["rpm", "-qp", "--queryformat", "[%{FILEMODES:perms} %{FILENAMES}\n]", rpm]).stdout
        rpm_files = {line.split(" ", 1)[1] for line in listing.splitlines() if not line.startswith("d")}
        deb_files = set()
        for line in run(["dpkg-deb", "--contents", deb]).stdout.splitlines():
            if not line.startswith("d"):
                deb_files.add(line.split()[5][1:])
        expect(rpm_files == deb_files | {self.repo_file, self.key_file},
               "the .rpm's files differ from the .deb's:\nonly in the .rpm: %s\nonly in the .deb: %s"
               % (sorted(rpm_files - deb_files), sorted(deb_files - rpm_files)))
        requires = run(["rpm", "-qp", "--requires", rpm]).stdout.split("\n")
        for needed in ("libwebkit2gtk-4.1.so.0()(64bit)", "libgtk-3.so.0()(64bit)", "libc.so.6()(64bit)"):
            expect(needed in requires, "the .rpm does not require %s:\n%s" % (needed, "\n".join(requires)))
        return [r for r in requires if r.endswith("(64bit)")]

    def rpmlint(self, rpm):
        """rpmlint on a published package, with the brand's key known to rpm
        as on a player's system (rpmlint checks the signature against the
        rpm database of the home's macros)."""
        home = os.path.join(self.scratch, "rpmlint-home")
        if not os.path.exists(home):
            database = os.path.join(home, "rpmdb")
            os.makedirs(database)
            with open(os.path.join(home, ".rpmmacros"), "w") as f:
                f.write("%%_dbpath %s\n" % database)
            run(["rpmkeys", "--define", "_dbpath " + database, "--import", self.brand_key])
        r = run(["rpmlint", rpm], check=False, env=dict(os.environ, HOME=home))
        errors = [line for line in r.stdout.splitlines() if ": E: " in line]
        expect(not errors, "rpmlint %s:\n%s" % (os.path.basename(rpm), r.stdout))

    def make_library_stub(self, capabilities):
        """A package that provides the client's libraries in the test root."""
        top = os.path.join(self.scratch, "stub")
        spec = os.path.join(self.scratch, "stub.spec")
        with open(spec, "w") as f:
            f.write("Name: kavo-test-libraries\nVersion: 1\nRelease: 1\nSummary: test\nLicense: MIT\n"
                    "BuildArch: noarch\n%s\n%%description\nThe libraries of a distribution, for the test.\n"
                    "%%files\n" % "\n".join("Provides: " + c for c in capabilities))
        run(["rpmbuild", "--quiet", "-bb", "--define", "_topdir " + top, spec])
        stub = os.path.join(top, "RPMS", "noarch", "kavo-test-libraries-1-1.noarch.rpm")
        run(["rpm", "--root", self.root, "--initdb"])
        run(["rpm", "--root", self.root, "-i", "--nodeps", stub])

    # --- dnf in the test root ---------------------------------------------
    def dnf(self, *args, bootstrap=False):
        """dnf on the test root with a cache made afresh: with `bootstrap`,
        the repository as the package's .repo file describes it, before any
        is installed; otherwise the .repo files the root holds."""
        cache = tempfile.mkdtemp(prefix="dnf-cache.", dir=self.scratch)
        config = os.path.join(self.scratch, "dnf.conf")
        with open(config, "w") as f:
            f.write("[main]\ninstall_weak_deps=False\n")
        repo = self.package
        options = ["dnf", "-y", "--noplugins", "--config", config, "--installroot", self.root,
                   "--releasever", "1", "--setopt=cachedir=" + cache, "--setopt=skip_if_unavailable=False",
                   "--refresh"]
        if bootstrap:
            empty = os.path.join(self.scratch, "no-repos")
            os.makedirs(empty, exist_ok=True)
            options += ["--setopt=reposdir=" + empty, "--repofrompath=%s,%srpm/" % (repo, self.feed_address),
                        "--setopt=%s.gpgcheck=1" % repo, "--setopt=%s.repo_gpgcheck=1" % repo,
                        "--setopt=%s.gpgkey=file://%s" % (repo, self.brand_key)]
        else:
            options += ["--setopt=reposdir=" + self.root + "/etc/yum.repos.d",
                        "--setopt=%s.gpgkey=file://%s%s" % (repo, self.root, self.key_file)]
        return run(options + list(args), check=False)

    def installed_version(self):
        r = run(["rpm", "--root", self.root, "-q", "--queryformat", "%{VERSION}", self.package], check=False)
        return r.stdout if r.returncode == 0 else None

    def refused(self, what):
        r = self.dnf("upgrade", self.package)
        expect(r.returncode != 0, "dnf accepted %s:\n%s%s" % (what, r.stdout, r.stderr))
        expect(self.installed_version() == VERSION_A, "%s was installed: %s" % (what, self.installed_version()))
        return r.stdout + r.stderr

    # --- the run ----------------------------------------------------------
    def run(self):
        self.operator_env, self.fingerprint = self.gpg_home("operator-gnupg",
                                                            "Harbour Games rpm <rpm@harbour-games.example.org>")
        self.other_env, self.other_fingerprint = self.gpg_home("other-gnupg", "Someone Else <x@elsewhere.example>")
        feed = Feed(self.feed_dir)
        self.feed_address = feed.address
        try:
            self.make_brand(feed.address)
            self.run_with_feed()
        finally:
            feed.stop()

    def run_with_feed(self):
        out_a, rpm_a, deb_a = self.build(VERSION_A)
        self.make_library_stub(self.check_package(rpm_a, deb_a))

        # A: published, installed from the repository.
        self.publish(out_a)
        self.rpmlint(self.pool_package(VERSION_A))
        expect(os.path.exists(os.path.join(self.feed_dir, "rpm", "repodata", "repomd.xml.asc")),
               "no repomd.xml.asc")
        r = self.dnf("install", self.package, bootstrap=True)
        expect(r.returncode == 0 and self.installed_version() == VERSION_A,
               "dnf install failed:\n" + r.stdout + r.stderr)
        for path in (self.repo_file, self.key_file):
            owner = run(["rpm", "--root", self.root, "-qf", "--queryformat", "%{NAME}", path], check=False).stdout
            expect(owner == self.package, "%s is not %s's: %s" % (path, self.package, owner))
        with open(self.root + self.repo_file) as f:
            repo = f.read()
        for line in ("baseurl=%srpm/" % self.feed_address, "gpgcheck=1", "repo_gpgcheck=1",
                     "gpgkey=file://" + self.key_file):
            expect(line + "\n" in repo, "the .repo file lacks %s:\n%s" % (line, repo))

        # An .rpm left from another build of B beside the new .deb is
        # refused, the feed unchanged; then B (the later build) is published
        # and the pool keeps A.
        out_b, _, _ = self.build(VERSION_B)
        stale = os.path.join(self.scratch, "out-stale")
        shutil.copytree(out_b, stale)
        operator = os.path.join(self.brand, "operator.xml")
        with open(operator, encoding="utf-8") as f:
            text = f.read()
        with open(operator, "w", encoding="utf-8") as f:
            f.write(re.sub(r'<summary\s+value="[^"]*"', '<summary value="Another build"', text, count=1))
        out_b, _, deb_b = self.build(VERSION_B)
        shutil.copy(deb_b, stale)
        before = self.listing()
        r = self.publish(stale, check=False)
        expect(r.returncode != 0 and "holds another program than" in r.stderr,
               "publish took an .rpm of another build:\n" + r.stdout + r.stderr)
        expect(self.listing() == before, "the refused publish changed the feed")
        self.publish(out_b)
        pool = sorted(os.listdir(os.path.join(self.feed_dir, "rpm", "packages")))
        expect(pool == [os.path.basename(self.pool_package(v)) for v in (VERSION_A, VERSION_B)],
               "the pool does not keep both versions: %s" % pool)
        self.rpmlint(self.pool_package(VERSION_B))
        expect(self.verify().returncode == 0, "verify refuses the published feed:\n" + self.verify().stderr)

        # A repomd.xml changed after signing.
        good = os.path.join(self.scratch, "feed-good")
        shutil.copytree(self.feed_dir, good, symlinks=True)
        repomd = os.path.join(self.feed_dir, "rpm", "repodata", "repomd.xml")
        with open(repomd, "a") as f:
            f.write("\n")
        output = self.refused("a repomd.xml changed after signing")
        expect("repomd.xml GPG signature verification error" in output, output)
        r = self.verify()
        expect(r.returncode != 0 and "rpm/repodata/repomd.xml" in r.stderr, "verify accepts a changed repomd.xml:\n"
               + r.stdout + r.stderr)
        self.restore(good)

        # B signed by another key, in an index signed by the right one.
        run(["rpmsign", "--resign", "--define", "_gpg_name " + self.other_fingerprint,
             "--define", "__gpg /usr/bin/gpg", self.pool_package(VERSION_B)], env=self.other_env)
        rpm_dir = os.path.join(self.feed_dir, "rpm")
        run(["createrepo_c", "--quiet", "--update", rpm_dir])
        run(["gpg", "--batch", "--yes", "--local-user", self.fingerprint, "--armor", "--detach-sign",
             "--output", repomd + ".asc", repomd], env=self.operator_env)
        output = self.refused("a package signed by another key")
        expect("GPG check FAILED" in output, output)
        self.restore(good)

        # The upgrade, through the .repo file A installed.
        r = self.dnf("upgrade", self.package)
        expect(r.returncode == 0 and self.installed_version() == VERSION_B,
               "dnf upgrade did not bring %s (%s):\n%s%s" % (VERSION_B, self.installed_version(), r.stdout,
                                                             r.stderr))

        # rpm -e takes the repository's file and key away.
        run(["rpm", "--root", self.root, "-e", self.package])
        for path in (self.repo_file, self.key_file):
            expect(not os.path.lexists(self.root + path), path + " is left after removal")

    def restore(self, good):
        shutil.rmtree(self.feed_dir)
        shutil.copytree(good, self.feed_dir, symlinks=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brand-tool", required=True)
    parser.add_argument("--kavo", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    missing = [t for t in TOOLS if not shutil.which(t)]
    if os.geteuid() != 0 or missing:
        why = "not root: dnf installs into its root as root" if os.geteuid() != 0 else "missing: " + " ".join(missing)
        print("skipped: " + why)
        return 1 if missing and os.environ.get("KAVO_E2E_REQUIRED") else SKIP
    # A timeout's or an interrupt's signal still runs the cleaning below.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(1))
    scratch = tempfile.mkdtemp(prefix="kavo-rpm-e2e.")
    scenario = Scenario(args, scratch)
    try:
        scenario.run()
        print("the rpm channel holds")
        return 0
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        scenario.stop_agents()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The Linux channel end to end, with the machine's own apt and dpkg.

A brand with an update feed on 127.0.0.1 and a throwaway OpenPGP key: kavo-brand
builds version A (the client and its <package>-apt-source companion), which
lintian passes and dpkg installs; publish writes FEED/apt/ for A, then for B,
signed with the key (from the operator's keyring, then from a key file). With
the package's own installed source, apt-get update and
apt-get install --only-upgrade bring B, and kavo-brand verify passes the feed
over HTTP; a Packages file changed after signing (which verify names too) and
an InRelease signed by another key make apt-get update refuse; once B is
pulled, apt offers it no more. Removing
the packages takes the source and the keyring away. apt runs with lists and
caches of its own, so the machine's own lists are untouched; the packages are
purged at the end whatever happens.

Usage: apt_e2e.py --brand-tool build/tools/kavo-brand --kavo build/kavo --source .
Exit status 0 when it holds, 1 when not, 77 when it cannot run here (not root,
tools missing; with KAVO_E2E_REQUIRED set a missing tool fails instead).
"""
import argparse
import functools
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

SKIP = 77
TOOLS = ("gpg", "gpgv", "gpgconf", "apt-get", "apt-ftparchive", "dpkg", "dpkg-deb", "lintian", "openssl")
VERSION_A, VERSION_B = "2.3.1", "2.3.2"


def run(args, check=True, env=None, timeout=600):
    r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=timeout,
                       stdin=subprocess.DEVNULL)
    if check and r.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def dpkg(*args):
    """dpkg, waiting while another package manager on the machine holds its lock."""
    end = time.monotonic() + 600
    while True:
        r = run(["dpkg"] + list(args), check=False)
        if r.returncode == 0 or "lock" not in (r.stderr + r.stdout) or time.monotonic() > end:
            return r
        time.sleep(3)


def installed_version(package):
    r = run(["dpkg-query", "-W", "-f=${Status} ${Version}", package], check=False)
    return r.stdout.split()[-1] if r.returncode == 0 and "install ok installed" in r.stdout else None


class Feed:
    """FEED served over HTTP on 127.0.0.1, on a port of its own."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.address = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Scenario:
    # The brand's file holding the operator's public key.
    KEY_FILE = "apt.asc"

    def __init__(self, args, scratch):
        self.tool = args.brand_tool
        self.kavo = args.kavo
        self.source = args.source
        self.scratch = scratch
        self.feed_dir = os.path.join(scratch, "feed")
        os.makedirs(self.feed_dir)
        sys.path.insert(0, os.path.join(self.source, "tests", "brand"))
        import brand_fixture
        self.fixture = brand_fixture
        self.package = brand_fixture.PACKAGE
        self.companion = self.package + "-apt-source"
        self.sources_file = "/etc/apt/sources.list.d/%s.sources" % self.package
        self.keyring_file = "/usr/share/keyrings/%s-archive-keyring.gpg" % self.package
        self.homes = []

    # --- keys -------------------------------------------------------------
    def gpg_home(self, name, user):
        home = os.path.join(self.scratch, name)
        os.makedirs(home, mode=0o700)
        self.homes.append(home)
        env = dict(os.environ, GNUPGHOME=home)
        run(["gpg", "--batch", "--passphrase", "", "--quick-gen-key", user, "ed25519", "sign", "never"], env=env)
        fingerprint = re.search(r"^fpr:+([0-9A-F]{40}):", run(["gpg", "--with-colons", "--list-secret-keys"],
                                                             env=env).stdout, re.M).group(1)
        return env, fingerprint

    def stop_agents(self):
        for home in self.homes:
            run(["gpgconf", "--homedir", home, "--kill", "all"], check=False)

    # --- the brand and its builds -----------------------------------------
    def make_brand(self, feed_address):
        self.brand = self.fixture.make(self.source, os.path.join(self.scratch, "brand"))
        keys = os.path.join(self.scratch, "update-keys")
        run([self.tool, "keygen", "-o", keys])
        self.update_key = os.path.join(keys, "update.key")
        shutil.copy(os.path.join(keys, "update.pub"), self.brand)
        operator = os.path.join(self.brand, "operator.xml")
        with open(operator, encoding="utf-8") as f:
            text = f.read()
        end = text.rindex("</")
        text = text[:end] + '\t<updateFeed value="%s"/>\n' % feed_address + text[end:]
        with open(operator, "w", encoding="utf-8") as f:
            f.write(text)
        # The operator's public key, armoured as gpg --export --armor writes it.
        with open(os.path.join(self.brand, self.KEY_FILE), "w") as f:
            f.write(run(["gpg", "--export", "--armor", self.fingerprint], env=self.operator_env).stdout)

    def set_version(self, version):
        operator = os.path.join(self.brand, "operator.xml")
        with open(operator, encoding="utf-8") as f:
            text = f.read()
        with open(operator, "w", encoding="utf-8") as f:
            f.write(re.sub(r'<version\s+value="[^"]*"', '<version value="%s"' % version, text, count=1))

    def build(self, version):
        self.set_version(version)
        out = os.path.join(self.scratch, "out-" + version)
        self.fixture.build(self.tool, self.brand, out, "--no-windows", "--linux", self.kavo)
        client = os.path.join(out, "%s_%s_amd64.deb" % (self.package, version))
        companion = os.path.join(out, "%s_%s_all.deb" % (self.companion, version))
        expect(os.path.exists(client) and os.path.exists(companion), "build %s: missing packages in %s: %s"
               % (version, out, os.listdir(out)))
        return out, client, companion

    def publish(self, *options):
        return self.fixture.publish(self.tool, self.brand, self.update_key, self.feed_dir, *options,
                                    env=self.operator_env)

    # --- apt with lists of its own ----------------------------------------
    def apt_state(self):
        """Lists and caches of apt's made afresh, so nothing earlier is
        reused, with only the package's installed source."""
        root = tempfile.mkdtemp(prefix="apt.", dir=self.scratch)
        parts = os.path.join(root, "sources.list.d")
        os.makedirs(parts)
        os.symlink(self.sources_file, os.path.join(parts, os.path.basename(self.sources_file)))
        for d in ("lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(root, d))
        return root

    def apt(self, root, *args, program="apt-get"):
        """apt-get (or apt-cache) on the state in `root`."""
        parts = os.path.join(root, "sources.list.d")
        options = ["-o", "Dir::Etc::SourceList=/dev/null", "-o", "Dir::Etc::SourceParts=" + parts,
                   "-o", "Dir::State::Lists=" + os.path.join(root, "lists"),
                   "-o", "Dir::Cache=" + os.path.join(root, "cache"),
                   "-o", "APT::Sandbox::User=root", "-o", "DPkg::Lock::Timeout=600",
                   "-o", "Acquire::Retries=0"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        return run([program] + options + list(args), check=False, env=env)

    def refused(self, what):
        r = self.apt(self.apt_state(), "update")
        expect(r.returncode != 0, "apt-get update accepted %s:\n%s%s" % (what, r.stdout, r.stderr))
        return r.stdout + r.stderr

    # --- the run ----------------------------------------------------------
    def run(self):
        self.operator_env, self.fingerprint = self.gpg_home("operator-gnupg",
                                                            "Harbour Games apt <apt@harbour-games.example.org>")
        other_env, other_fingerprint = self.gpg_home("other-gnupg", "Someone Else <x@elsewhere.example>")
        feed = Feed(self.feed_dir)
        try:
            self.make_brand(feed.address)
            self.run_with_feed(feed, other_env, other_fingerprint)
        finally:
            feed.stop()

    def run_with_feed(self, feed, other_env, other_fingerprint):
        out_a, client_a, companion_a = self.build(VERSION_A)
        for deb in (client_a, companion_a):
            r = run(["lintian", "-EvIL", "+pedantic", deb], check=False)
            errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
            expect(not errors, "lintian %s:\n%s" % (os.path.basename(deb), "\n".join(errors)))
        depends = run(["dpkg-deb", "-f", client_a, "Depends"]).stdout
        expect("%s (>= %s)" % (self.companion, VERSION_A) in depends, "the client does not depend on its "
               "companion: " + depends)

        # A, from the operator's keyring; installed with dpkg.
        self.publish("--from", out_a, "--apt-key", self.fingerprint)
        release = os.path.join(self.feed_dir, "apt", "dists", "stable")
        with open(os.path.join(release, "InRelease")) as f:
            expect("Valid-Until:" in f.read(), "InRelease has no Valid-Until")
        r = dpkg("-i", companion_a, client_a)
        expect(r.returncode == 0, "dpkg -i failed:\n" + r.stdout + r.stderr)
        for path, owner in ((self.sources_file, self.companion), (self.keyring_file, self.companion)):
            found = run(["dpkg", "-S", path], check=False).stdout
            expect(found.startswith(owner + ":"), "%s is not %s's: %s" % (path, owner, found))
        with open(self.sources_file) as f:
            sources = f.read()
        expect("URIs: %sapt/\n" % feed.address in sources, "the source does not name the feed:\n" + sources)
        expect("Signed-By: %s\n" % self.keyring_file in sources, "Signed-By names another keyring:\n" + sources)

        # B, from a key file; apt brings it.
        out_b, _, _ = self.build(VERSION_B)
        key_file = os.path.join(self.scratch, "apt-signing.key")
        with open(key_file, "wb") as f:
            f.write(subprocess.run(["gpg", "--export-secret-keys", self.fingerprint], env=self.operator_env,
                                   capture_output=True, check=True).stdout)
        os.chmod(key_file, 0o600)
        self.publish("--from", out_b, "--apt-key", key_file)
        pool = os.listdir(os.path.join(self.feed_dir, "apt", "pool", "main"))
        expect(len(pool) == 4, "the pool does not keep both versions: %s" % pool)
        state = self.apt_state()
        r = self.apt(state, "update")
        expect(r.returncode == 0 and not re.search(r"^(W|E):", r.stdout + r.stderr, re.M),
               "apt-get update failed:\n" + r.stdout + r.stderr)
        r = self.apt(state, "install", "-y", "--only-upgrade", self.package)
        expect(r.returncode == 0, "apt-get install --only-upgrade failed:\n" + r.stdout + r.stderr)
        expect(installed_version(self.package) == VERSION_B, "%s is at %s after the upgrade:\n%s"
               % (self.package, installed_version(self.package), r.stdout + r.stderr))
        expect(installed_version(self.companion) == VERSION_B, "the companion stayed at %s"
               % installed_version(self.companion))
        # verify over HTTP, as an operator's cron watches the live feed.
        r = run([self.tool, "verify", feed.address, "--brand", self.brand], check=False)
        expect(r.returncode == 0 and "the feed holds" in r.stdout, "verify refused the live feed:\n"
               + r.stdout + r.stderr)

        # A Packages file changed after signing.
        packages = os.path.join(release, "main", "binary-amd64", "Packages")
        with open(packages, "rb") as f:
            good = f.read()
        try:
            with open(packages, "ab") as f:
                f.write(b"\n")
            for compressed in ("Packages.gz",):
                os.rename(os.path.join(os.path.dirname(packages), compressed),
                          os.path.join(self.scratch, compressed))
            output = self.refused("a changed Packages file")
            expect("Hash Sum mismatch" in output or "File has unexpected size" in output, output)
            r = run([self.tool, "verify", feed.address, "--brand", self.brand], check=False)
            expect(r.returncode == 1 and "Packages: error: differs from what InRelease signed" in r.stderr,
                   "verify let a changed Packages file pass:\n" + r.stdout + r.stderr)
        finally:
            with open(packages, "wb") as f:
                f.write(good)
            os.rename(os.path.join(self.scratch, "Packages.gz"), packages + ".gz")
        expect(self.apt(self.apt_state(), "update").returncode == 0, "the restored repository is refused")

        # An InRelease signed by another key.
        in_release = os.path.join(release, "InRelease")
        shutil.copy(in_release, in_release + ".good")
        try:
            run(["gpg", "--batch", "--yes", "--local-user", other_fingerprint, "--clearsign", "--output",
                 in_release, os.path.join(release, "Release")], env=other_env)
            output = self.refused("an InRelease signed by another key")
            expect("NO_PUBKEY" in output or "not signed" in output, output)
        finally:
            os.replace(in_release + ".good", in_release)

        # B withdrawn: the index offers A again, and apt sees no B.
        self.publish("--pull", VERSION_B, "--apt-key", key_file)
        state = self.apt_state()
        expect(self.apt(state, "update").returncode == 0, "apt-get update refused the index after the pull")
        r = self.apt(state, "policy", self.package, program="apt-cache")
        policy = r.stdout + r.stderr
        # The version table: each version line, then the sources offering it.
        sources = {}
        for line in policy.split("Version table:", 1)[-1].splitlines():
            version = re.match(r"^ (?:\*\*\*|   ) (\S+) -?\d+$", line)
            if version:
                current = sources.setdefault(version.group(1), [])
            elif line.strip() and sources:
                current.append(line.strip())
        offered = lambda v: any("http://" in source for source in sources.get(v, []))
        expect(offered(VERSION_A) and not offered(VERSION_B),
               "after the pull apt should offer %s and not %s:\n%s" % (VERSION_A, VERSION_B, policy))

        # Removing the packages takes the source and the keyring with them.
        r = dpkg("-r", self.package, self.companion)
        expect(r.returncode == 0, "dpkg -r failed:\n" + r.stdout + r.stderr)
        for path in (self.sources_file, self.keyring_file):
            expect(not os.path.lexists(path), path + " is left after removal")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brand-tool", required=True)
    parser.add_argument("--kavo", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    missing = [t for t in TOOLS if not shutil.which(t)]
    if os.geteuid() != 0 or missing:
        why = "not root: dpkg installs into the system" if os.geteuid() != 0 else "missing: " + " ".join(missing)
        print("skipped: " + why)
        return 1 if missing and os.environ.get("KAVO_E2E_REQUIRED") else SKIP
    # A timeout's or an interrupt's signal still runs the cleaning below.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(1))
    scratch = tempfile.mkdtemp(prefix="kavo-apt-e2e.")
    scenario = Scenario(args, scratch)
    # What an earlier run killed outright may have left.
    dpkg("--purge", scenario.package, scenario.companion)
    try:
        scenario.run()
        print("the Linux channel holds")
        return 0
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        dpkg("--purge", scenario.package, scenario.companion)
        scenario.stop_agents()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

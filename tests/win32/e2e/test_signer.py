"""The client's check of who signed a setup, under Wine's WinVerifyTrust: a
client signed by one publisher runs only a setup whose signature verifies and
whose signer certificate carries the key the manifest names (signerKey), or,
when the manifest names none, the key of the client's own signer, whether or
not the client's own signature still verifies; a certificate with the same
name and another key is refused. An unsigned client leaves the binding to
the manifest's hash. The same holds where the update accepts a staged setup.
The signer key is the SHA-256 of the certificate's DER SubjectPublicKeyInfo,
the same bytes as OpenSSL's. The files are signed here with certificates
made by openssl."""
import os
import shutil
import sys
import unittest

import wine_e2e as w

sys.path.insert(0, os.path.join(w.SOURCE_DIR, "tests", "brand"))
import signing_fixture as signing  # noqa: E402


class SignerCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = os.path.join(w.SCRATCH, "signer-check")
        shutil.rmtree(cls.dir, ignore_errors=True)
        os.makedirs(cls.dir)
        ca = signing.make_ca(cls.dir)
        harbour = signing.make_signer(ca, cls.dir, "harbour", "Harbour Games Ltd", "harbour pass")
        other = signing.make_signer(ca, cls.dir, "other", "Other Games Ltd")
        # Issued under the publisher's name, with a key of its own.
        impostor = signing.make_signer(ca, cls.dir, "impostor", "Harbour Games Ltd")
        # A P-256 key: Wine 8 does not verify an ECDSA Authenticode signature
        # (0x80096004), so it serves only to read its key.
        elliptic = signing.make_signer(ca, cls.dir, "elliptic", "Elliptic Games Ltd", key="ec")
        cls.keys = {name: signing.public_key_sha256(os.path.join(cls.dir, name + ".pem"))
                    for name in ("harbour", "other", "impostor", "elliptic")}
        # Any small Windows program stands for the client and its setup.
        plain = os.environ["KAVO_WINQUERY"]
        cls.files = {"unsigned": os.path.join(cls.dir, "unsigned.exe")}
        shutil.copy(plain, cls.files["unsigned"])
        for name, signer in (("harbour", harbour), ("harbour2", harbour), ("other", other),
                             ("impostor", impostor), ("elliptic", elliptic)):
            cls.files[name] = os.path.join(cls.dir, name + ".exe")
            signing.sign(signer[0], signer[1], plain, cls.files[name])
        # The probe itself as a client, unsigned and signed by the publisher.
        probe = os.environ["KAVO_SIGNER_CHECK"]
        cls.clients = {"unsigned": os.path.join(cls.dir, "client-unsigned.exe"),
                       "harbour": os.path.join(cls.dir, "client-harbour.exe")}
        shutil.copy(probe, cls.clients["unsigned"])
        signing.sign(harbour[0], harbour[1], probe, cls.clients["harbour"])
        # A signed setup changed after signing: one byte of its code.
        cls.files["changed"] = os.path.join(cls.dir, "changed.exe")
        with open(cls.files["harbour2"], "rb") as f:
            data = bytearray(f.read())
        data[0x400] ^= 1
        with open(cls.files["changed"], "wb") as f:
            f.write(data)

    def check(self, program, setup, signer_key=None):
        args = [w.windows_path(self.files[program]), w.windows_path(self.files[setup])]
        if signer_key:
            args.append(self.keys[signer_key])
        return w.run_windows_program(os.environ["KAVO_SIGNER_CHECK"], args, timeout=60)

    def test_the_signature_each_file_carries(self):
        for name, status in (("unsigned", "unsigned"), ("harbour", "verified"), ("changed", "unverifiable")):
            with self.subTest(name):
                _, output = self.check(name, name)
                self.assertIn("program: " + status, output)

    def test_the_signer_key_is_the_one_openssl_computes(self):
        # RSA and P-256 certificates: the key's algorithm and its parameters
        # are encoded as OpenSSL encodes them.
        for name, key, verifies in (("harbour", "harbour", True), ("other", "other", True),
                                    ("elliptic", "elliptic", False), ("changed", "harbour", False)):
            with self.subTest(name):
                code, output = w.run_windows_program(os.environ["KAVO_SIGNER_CHECK"],
                                                     ["--key", w.windows_path(self.files[name])], timeout=60)
                self.assertEqual(code, 0, output)
                # The system vouches for the key of a signature it verifies
                # only; the file names its signer either way.
                verified = self.keys[key] if verifies else ""
                self.assertIn("verified %s\n" % verified, output.replace("\r", ""))
                self.assertIn("embedded %s\n" % self.keys[key], output.replace("\r", ""))

    def test_setups_a_client_runs(self):
        rows = (
            # program, setup, the manifest's signer key, accepted, what the refusal names
            ("unsigned", "unsigned", None, True, None),
            ("unsigned", "other", None, True, None),
            ("unsigned", "other", "harbour", True, None),
            ("harbour", "harbour2", None, True, None),
            ("harbour", "other", None, False, "signed by Other Games Ltd with another key than this client's signer"),
            ("harbour", "elliptic", "elliptic", False, "signed, but its signature cannot be verified"),
            ("harbour", "impostor", None, False, "signed by Harbour Games Ltd with another key"),
            ("harbour", "unsigned", None, False, "the setup is not signed"),
            ("harbour", "changed", None, False, "the setup is signed, but its signature cannot be verified"),
            # The manifest names the signer: a new certificate of the operator
            # is taken, the old key no longer is.
            ("harbour", "harbour2", "harbour", True, None),
            ("harbour", "other", "other", True, None),
            ("harbour", "harbour2", "other", False, "another key than the one the manifest names"),
            ("harbour", "impostor", "harbour", False, "another key than the one the manifest names"),
            # A client whose own signature no longer verifies is still held to
            # the signer it names.
            ("changed", "harbour2", None, True, None),
            ("changed", "other", None, False, "another key than this client's signer"),
            ("changed", "unsigned", None, False, "the setup is not signed"),
        )
        for program, setup, signer_key, accepted, reason in rows:
            with self.subTest(program=program, setup=setup, signer_key=signer_key):
                code, output = self.check(program, setup, signer_key)
                self.assertEqual(code, 0 if accepted else 1, output)
                if reason:
                    self.assertIn(reason, output)

    def test_a_staged_setup_is_accepted_only_from_the_manifests_or_the_clients_signer(self):
        rows = (
            ("unsigned", "other", None, True),
            ("harbour", "harbour2", None, True),
            ("harbour", "other", None, False),
            ("harbour", "impostor", None, False),
            ("harbour", "unsigned", None, False),
            ("harbour", "other", "other", True),
            ("harbour", "harbour2", "other", False),
        )
        for client, setup, signer_key, accepted in rows:
            with self.subTest(client=client, setup=setup, signer_key=signer_key):
                args = ["--staged", w.windows_path(self.files[setup])] + ([self.keys[signer_key]] if signer_key else [])
                code, output = w.run_windows_program(self.clients[client], args, timeout=60)
                self.assertEqual(code, 0 if accepted else 1, output)
                self.assertIn("accepted" if accepted else "refused: the setup", output)


if __name__ == "__main__":
    unittest.main()

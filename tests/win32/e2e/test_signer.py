"""The client's check of who signed a setup, under Wine's WinVerifyTrust: a
client signed by one publisher runs only a setup that verifies and names the
same publisher; an unsigned client leaves the binding to the manifest's
hash. The same holds where the update accepts a staged setup. The files are
signed here with certificates made by openssl."""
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
        # Any small Windows program stands for the client and its setup.
        plain = os.environ["KAVO_WINQUERY"]
        cls.files = {"unsigned": os.path.join(cls.dir, "unsigned.exe")}
        shutil.copy(plain, cls.files["unsigned"])
        for name, signer in (("harbour", harbour), ("harbour2", harbour), ("other", other)):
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

    def check(self, program, setup):
        code, output = w.run_windows_program(os.environ["KAVO_SIGNER_CHECK"],
                                             [w.windows_path(self.files[program]),
                                              w.windows_path(self.files[setup])], timeout=60)
        return code, output

    def test_the_signature_each_file_carries(self):
        for name, status in (("unsigned", "unsigned"), ("harbour", "verified"), ("changed", "failed")):
            with self.subTest(name):
                _, output = self.check(name, name)
                self.assertIn("program: " + status, output)

    def test_setups_a_client_runs(self):
        rows = (
            # program, setup, accepted, what the refusal names
            ("unsigned", "unsigned", True, None),
            ("unsigned", "other", True, None),
            ("harbour", "harbour2", True, None),
            ("harbour", "other", False, "signed by Other Games Ltd"),
            ("harbour", "unsigned", False, "not signed"),
            ("harbour", "changed", False, "does not verify"),
        )
        for program, setup, accepted, reason in rows:
            with self.subTest(program=program, setup=setup):
                code, output = self.check(program, setup)
                self.assertEqual(code, 0 if accepted else 1, output)
                if reason:
                    self.assertIn(reason, output)

    def test_a_staged_setup_is_accepted_only_from_the_clients_signer(self):
        rows = (
            ("unsigned", "other", True),
            ("harbour", "harbour2", True),
            ("harbour", "other", False),
            ("harbour", "unsigned", False),
        )
        for client, setup, accepted in rows:
            with self.subTest(client=client, setup=setup):
                code, output = w.run_windows_program(self.clients[client],
                                                     ["--staged", w.windows_path(self.files[setup])],
                                                     timeout=60)
                self.assertEqual(code, 0 if accepted else 1, output)
                self.assertIn("accepted" if accepted else "refused: the setup", output)


if __name__ == "__main__":
    unittest.main()

"""Code-signing certificates made for the tests with openssl: a test root and
certificates it issues for code signing, bundled as PKCS#12 files the way an
operator receives them, and osslsigncode's verdict on a signed file."""
import hashlib
import os
import subprocess


def _openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, capture_output=True)


def make_ca(folder, name="Kavo Test Root"):
    """A self-signed root in `folder`; returns (certificate, key) paths."""
    os.makedirs(folder, exist_ok=True)
    cert, key = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
             "-days", "30", "-subj", "/CN=" + name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return cert, key


def make_signer(ca, folder, stem, organisation, password="", key="rsa"):
    """A code-signing certificate for `organisation` issued by `ca`, as
    folder/stem.pfx protected by `password` (its file folder/stem.pass when
    there is one), with an RSA key or (`key` "ec") a P-256 one; its PEM is
    folder/stem.pem. Returns (pfx, password file or None)."""
    ca_cert, ca_key = ca
    base = os.path.join(folder, stem)
    new_key = ["-newkey", "rsa:2048"] if key == "rsa" else \
        ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]
    _openssl("req", *new_key, "-nodes", "-keyout", base + ".key", "-out", base + ".csr",
             "-subj", "/CN=%s/O=%s" % (organisation, organisation))
    with open(base + ".ext", "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=codeSigning\n")
    _openssl("x509", "-req", "-in", base + ".csr", "-CA", ca_cert, "-CAkey", ca_key,
             "-CAcreateserial", "-out", base + ".pem", "-days", "30", "-extfile", base + ".ext")
    password_file = None
    if password:
        password_file = base + ".pass"
        with open(password_file, "w") as f:
            f.write(password + "\n")
        os.chmod(password_file, 0o600)
    _openssl("pkcs12", "-export", "-inkey", base + ".key", "-in", base + ".pem", "-certfile", ca_cert,
             "-passout", "file:" + password_file if password_file else "pass:", "-out", base + ".pfx")
    return base + ".pfx", password_file


def sign(pfx, password_file, source, dest):
    """Signs `source` into `dest` with osslsigncode, as an operator would by hand."""
    args = ["osslsigncode", "sign", "-pkcs12", pfx, "-h", "sha256"]
    if password_file:
        args += ["-readpass", password_file]
    subprocess.run(args + ["-in", source, "-out", dest], check=True, capture_output=True)


def verify(path, ca_cert):
    """osslsigncode's verification against the test root: (passed, output)."""
    r = subprocess.run(["osslsigncode", "verify", "-CAfile", ca_cert, "-in", path],
                       capture_output=True, text=True)
    return r.returncode == 0 and "Signature verification: ok" in r.stdout, r.stdout + r.stderr


def public_key_sha256(cert_pem):
    """The SHA-256 (hex) of a certificate's DER SubjectPublicKeyInfo, as
    OpenSSL writes it: what a manifest's signerKey records."""
    pub = subprocess.run(["openssl", "x509", "-in", cert_pem, "-noout", "-pubkey"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pub, check=True,
                         capture_output=True).stdout
    return hashlib.sha256(der).hexdigest()

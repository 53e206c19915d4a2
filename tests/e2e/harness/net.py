"""The hermetic network: a test CA, a server certificate for every mapped name, the hosts file and
the trusted bundle, bind-mounted over the system's own inside the harness's mount namespace."""
import pathlib
import subprocess

SYSTEM_BUNDLE = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")

# Every name the test service answers for. The service domain and the partner domains are the
# program's default build settings; the rest are hosts that scenarios use as strangers: a
# look-alike of the service domain, a plain outsider and a name for DNS-rebinding attempts. The
# partner domains' hosts whose pages anyone can write (storage.googleapis.com, docs.google.com,
# another Supabase project) stand beside the sign-in hosts the window's top may show:
# accounts.google.com, appleid.apple.com and the service's own project, velnor.supabase.co.
DEFAULT_NAMES = (
    "velnor.app", "www.velnor.app", "sub.velnor.app",
    "accounts.google.com", "google.com", "www.google.com",
    "googleapis.com", "www.googleapis.com", "oauth2.googleapis.com", "apis.googleapis.com",
    "storage.googleapis.com", "docs.google.com",
    "gstatic.com", "www.gstatic.com", "fonts.gstatic.com",
    "supabase.com", "app.supabase.co", "velnor-test.supabase.co", "velnor.supabase.co",
    "apple.com", "appleid.apple.com",
    "evil.example", "velnor.app.evil.example", "rebind.example",
)


def _run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def make_certificates(directory: pathlib.Path, names):
    """Creates ca.crt/ca.key and server.crt/server.key (EC P-256, quick to make) in `directory`.
    The CA carries CA:TRUE and keyCertSign; the server certificate serverAuth and a SAN per name."""
    d = directory
    _run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
          "-nodes", "-keyout", d / "ca.key", "-out", d / "ca.crt", "-days", "2",
          "-subj", "/CN=Velnor end-to-end test CA",
          "-addext", "basicConstraints=critical,CA:TRUE",
          "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    _run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
          "-keyout", d / "server.key", "-out", d / "server.csr", "-subj", f"/CN={names[0]}"])
    sans = ",".join([f"DNS:{n}" for n in names] + ["DNS:localhost", "IP:127.0.0.1"])
    (d / "server.ext").write_text(
        "basicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\n"
        f"subjectAltName={sans}\n")
    _run(["openssl", "x509", "-req", "-in", d / "server.csr", "-CA", d / "ca.crt",
          "-CAkey", d / "ca.key", "-CAcreateserial", "-out", d / "server.crt", "-days", "2",
          "-extfile", d / "server.ext"])
    return d / "ca.crt", d / "server.crt", d / "server.key"


def isolate_network(scratch: pathlib.Path, names, ca_cert: pathlib.Path):
    """Loopback only, `names` resolving to 127.0.0.1, and the test CA trusted system-wide.
    Must run inside a fresh network and mount namespace: everything here vanishes with it."""
    _run(["ip", "link", "set", "lo", "up"])
    # GLib's resolver asks with AI_ADDRCONFIG, which finds no usable address when 127.0.0.1 is
    # the only one configured; a second loopback address makes lookups work.
    _run(["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"])
    hosts = scratch / "hosts"
    hosts.write_text("127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n"
                     + "".join(f"127.0.0.1 {n}\n" for n in names))
    bundle = scratch / "ca-certificates.crt"
    bundle.write_bytes(SYSTEM_BUNDLE.read_bytes() + b"\n" + ca_cert.read_bytes())
    _run(["mount", "--bind", hosts, "/etc/hosts"])
    _run(["mount", "--bind", bundle, SYSTEM_BUNDLE])
    return hosts, bundle


def private_tmpfs(path: pathlib.Path):
    """A tmpfs on `path` visible only in this mount namespace (gone when the namespace ends)."""
    path.mkdir(parents=True, exist_ok=True)
    _run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", path])

"""A local RFC 3161 time-stamping service for the release checks, answered by `openssl ts -reply`.

    python3 timestamp_authority.py <signer cert> <signer key> <folder> <port file>

Serves on 127.0.0.1 at a free port, which it writes to <port file> once it listens; each POSTed time-stamp
query is answered with a reply signed by <signer cert> (which needs the critical extended key usage
timeStamping). <folder> holds the service's configuration and serial number. Runs until it is ended.
"""

import http.server
import os
import subprocess
import sys
import tempfile

CONFIGURATION = """\
[tsa]
default_tsa = local_tsa
[local_tsa]
serial = {serial}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
other_policies = 1.3.6.1.4.1.55555.2
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def main():
    signer, key, folder, port_file = sys.argv[1:5]
    configuration = os.path.join(folder, "tsa.cnf")
    serial = os.path.join(folder, "tsa.serial")
    with open(serial, "w") as file:
        file.write("01\n")
    with open(configuration, "w") as file:
        file.write(CONFIGURATION.format(serial=serial))

    class TimeStampHandler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers["Content-Length"]))
            with tempfile.TemporaryDirectory() as scratch:
                query_file = os.path.join(scratch, "query.tsq")
                reply_file = os.path.join(scratch, "reply.tsr")
                with open(query_file, "wb") as file:
                    file.write(query)
                done = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", configuration, "-queryfile", query_file,
                     "-signer", signer, "-inkey", key, "-out", reply_file],
                    capture_output=True, text=True)
                if done.returncode != 0:
                    sys.stderr.write(done.stderr)
                    self.send_error(500, "openssl ts could not answer")
                    return
                with open(reply_file, "rb") as file:
                    reply = file.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *arguments):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStampHandler)
    # Written whole under another name, then renamed, so the waiting side never reads half a number.
    with open(port_file + ".part", "w") as file:
        file.write(str(server.server_port))
    os.replace(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()

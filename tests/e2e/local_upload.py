"""The local HTTPS server (tests/tools/https_server.py) for a whole class
of end-to-end cases whose program uploads to it."""

import os
import shutil
import tempfile

from test_delivery import LINK_REPLY, HttpsServer


class LocalUploadCase:
    """For a SharedSessionTestCase: the server, answering every upload with
    LINK_REPLY, is up before the class's session starts and stops after
    it; the session's settings are upload_ini(session), which a class
    gives."""

    @classmethod
    def setUpClass(cls):
        cls.server_folder = tempfile.mkdtemp(prefix="clipvane-https-")
        cls.server = HttpsServer(cls.server_folder, "200:" + LINK_REPLY)
        # The program may run as the test user, who must read the throwaway
        # certificate it trusts.
        for root, _, files in os.walk(cls.server_folder):
            os.chmod(root, 0o755)
            for name in files:
                os.chmod(os.path.join(root, name), 0o644)
        cls.session_options = dict(cls.session_options, ini=cls.upload_ini)
        try:
            super().setUpClass()
        except BaseException:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.stop()
        shutil.rmtree(cls.server_folder, ignore_errors=True)

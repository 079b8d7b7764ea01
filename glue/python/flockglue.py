"""Client of the Flockpost glue broker (FlockGlue) for Python programs and plug-ins.

Standard library only. One connection per process, shared by every FlockShare; the
broker is started when it is not running. Members keep the names of the C++ library:

    import flockglue
    share = flockglue.FlockShare()
    share.ConnectClient("cfk3", "My plug-in")
    mode = share.GetData("SendMode")
    share.PutData("Subject", "Hello", True)      # Keep: outlives this program
    share.release()                              # or: with flockglue.FlockShare() as share:

Failing members call share.events.Error(number, description) first; when it returns
True the member returns its error result, otherwise GlueError is raised. Messages from
others run share.events.ReceiveMessage(handle, message, data) while a call waits, or
during flockglue.pump(seconds) when the program has nothing else to do.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import time

flSHVFull, flSHVMedium, flSHVMinimum = 0, 1, 2
flSHFMServerStarted = 1
flSHFMClientStarted = 2
flSHFMServerAcknowledge = 3
flSHFMClientAcknowledge = 4
flSHFMClientUnloading = 398
flSHFMServerUnloading = 399
flSHFMUser = 400
flSHHNoServerHandle = -2147480001
flSHHNoClientHandle = -2147380001
flSHErrNoServerOrClientActive = -2147181503
flSHErrServerNotAvailable = -2147181502
flSHErrInvalidServerName = -2147181501
flSHErrInvalidClientName = -2147181500
flSHErrNotValidHandle = -2147181499
flSHErrItemNotFound = -2147181498
flSHErrInvalidItemName = -2147181497
flSHErrItemIsReadOnly = -2147181496
flSHErrIndexOutofRange = -2147181495
flSHErrNotValidMessage = -2147181494

MAX_FRAME_BODY = 16 * 1024 * 1024
_CALL, _REPLY, _EVENT, _EVENT_DONE, _FATAL = 1, 2, 3, 4, 5
(_CREATE, _RELEASE, _GET_VERBOSE, _SET_VERBOSE, _START_SERVER, _STOP_SERVER,
 _CONNECT_CLIENT, _DISCONNECT_CLIENT, _CLEAR, _GET_INDEX, _GET_DATA, _GET_DATA_BY_INDEX,
 _GET_OBJECT, _GET_OBJECT_BY_INDEX, _GET_SERVER_HANDLE, _GET_CLIENT_INFO, _PUT_DATA,
 _PUT_DATA_BY_INDEX, _PUT_OBJECT, _PUT_OBJECT_BY_INDEX, _SET_READ_ONLY,
 _SET_READ_ONLY_BY_INDEX, _FIRE_DATA_MESSAGE, _FIRE_OBJECT_MESSAGE, _SET_DEFAULT_SERVER,
 _VERSION) = range(1, 27)


class GlueError(Exception):
    """A glue member failed: number, source ("fkSHare") and description."""

    def __init__(self, number, description, source="fkSHare"):
        super().__init__("%s (%d)" % (description, number))
        self.number, self.description, self.source = number, description, source


class ObjectRef:
    """A reference to an object of some program; token 0 is Nothing."""

    def __init__(self, token=0, peer=0):
        self.token, self.peer = token, peer

    def __eq__(self, other):
        return isinstance(other, ObjectRef) and (self.token, self.peer) == (other.token, other.peer)

    def __repr__(self):
        return "ObjectRef(%d, %d)" % (self.token, self.peer)


class Integer(int):
    """A 16-bit Integer as the broker returns it (SetReadOnlyByIndex after an error)."""


def _encode_value(v):
    if v is None:
        return b"\x00"
    if isinstance(v, bool):
        return struct.pack("<BB", 11, 1 if v else 0)
    if isinstance(v, Integer):
        return struct.pack("<Bh", 2, v)
    if isinstance(v, int):
        if -2**31 <= v < 2**31:
            return struct.pack("<Bi", 3, v)
        return struct.pack("<Bq", 20, v)
    if isinstance(v, float):
        return struct.pack("<Bd", 5, v)
    if isinstance(v, str):
        b = v.encode("utf-8")
        return struct.pack("<BI", 8, len(b)) + b
    if isinstance(v, (bytes, bytearray)):
        return struct.pack("<BI", 17, len(v)) + bytes(v)
    if isinstance(v, ObjectRef):
        return struct.pack("<BIQ", 9, v.peer, v.token)
    raise TypeError("the glue cannot carry %r" % type(v).__name__)


class _Reader:
    def __init__(self, body):
        self.b, self.i = body, 0

    def take(self, fmt):
        n = struct.calcsize(fmt)
        if self.i + n > len(self.b):
            raise ValueError("truncated frame")
        out = struct.unpack_from(fmt, self.b, self.i)
        self.i += n
        return out[0] if len(out) == 1 else out

    def blob(self):
        n = self.take("<I")
        if self.i + n > len(self.b):
            raise ValueError("truncated frame")
        out = self.b[self.i:self.i + n]
        self.i += n
        return out

    def text(self):
        return self.blob().decode("utf-8")

    def value(self):
        tag = self.take("<B")
        if tag == 0:
            return None
        if tag == 2:
            return Integer(self.take("<h"))
        if tag == 3:
            return self.take("<i")
        if tag == 20:
            return self.take("<q")
        if tag == 5:
            return self.take("<d")
        if tag == 11:
            return self.take("<B") != 0
        if tag == 8:
            return self.text()
        if tag == 17:
            return bytes(self.blob())
        if tag == 9:
            peer, token = self.take("<IQ")
            return ObjectRef(token, peer)
        raise ValueError("unknown value type %d" % tag)


def runtime_folder():
    """The user's private broker folder (created 0700 when missing)."""
    xdg = os.environ.get("XDG_RUNTIME_DIR")
    if xdg and os.path.isdir(xdg):
        folder = os.path.join(xdg, "flockglue")
    else:
        import tempfile
        folder = os.path.join(tempfile.gettempdir(), "flockglue-%d" % os.getuid())
    try:
        os.mkdir(folder, 0o700)
    except FileExistsError:
        pass
    st = os.lstat(folder)
    if st.st_uid != os.getuid():
        raise GlueError(429, "Cannot reach the glue broker: %s belongs to another user" % folder)
    if st.st_mode & 0o777 != 0o700:
        os.chmod(folder, 0o700)
    return folder


def _broker_program():
    found = shutil.which("FlockGlue")
    if found:
        return found
    here = os.path.dirname(os.path.abspath(__file__))
    installed = os.path.normpath(os.path.join(here, "..", "..", "..", "bin", "FlockGlue"))
    return installed if os.access(installed, os.X_OK) else None


class _Connection:
    current = None

    def __init__(self):
        self.sock = None
        self.buf = b""
        self.next_call = 1
        self.running = []
        self.events = {}
        self.users = 0
        path = os.path.join(runtime_folder(), "FlockGlue.socket")
        if self._try(path):
            return
        program = _broker_program()
        if not program:
            raise GlueError(429, "Cannot reach the glue broker: FlockGlue was not found")
        for _ in range(2):
            subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             start_new_session=True)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if self._try(path):
                    return
                time.sleep(0.01)
        raise GlueError(429, "Cannot reach the glue broker: FlockGlue did not answer")

    def _try(self, path):
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
        except OSError:
            return False
        self.sock, self.buf = s, b""
        try:
            self.call(0, _VERSION, [])
            return True
        except (GlueError, OSError):
            self.sock = None
            return False

    def send(self, body):
        self.sock.sendall(struct.pack("<I", len(body)) + body)

    def frame(self, timeout=None):
        """The next frame's body, or None when `timeout` passes first."""
        while True:
            if len(self.buf) >= 4:
                n = struct.unpack_from("<I", self.buf)[0]
                if n > MAX_FRAME_BODY:
                    raise GlueError(-2147023174, "The glue broker is gone: oversized frame")
                if len(self.buf) >= 4 + n:
                    body, self.buf = self.buf[4:4 + n], self.buf[4 + n:]
                    return body
            self.sock.settimeout(timeout)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return None
            finally:
                self.sock.settimeout(None)
            if not chunk:
                raise GlueError(-2147023174, "The glue broker is gone")
            self.buf += chunk

    def run_event(self, r):
        event_id, obj, handle, message = r.take("<IIii")
        data = r.value()
        self.running.append(event_id)
        try:
            handler = self.events.get(obj)
            if handler is not None and handler.ReceiveMessage is not None:
                handler.ReceiveMessage(handle, message, data)
        except Exception as e:  # a failing handler still returns to the broker
            sys.stderr.write("flockglue: ReceiveMessage handler failed: %r\n" % e)
        finally:
            self.running.pop()
            self.send(struct.pack("<BI", _EVENT_DONE, event_id))

    def dispatch(self, body):
        r = _Reader(body)
        kind = r.take("<B")
        if kind == _EVENT:
            self.run_event(r)
        elif kind == _FATAL:
            raise GlueError(-2147023174, "The glue broker is gone: " + r.text())
        return kind, r

    def call(self, obj, method, args):
        call_id = self.next_call
        self.next_call += 1
        nested = self.running[-1] if self.running else 0
        body = struct.pack("<BIIIBB", _CALL, call_id, nested, obj, method, len(args))
        self.send(body + b"".join(_encode_value(a) for a in args))
        while True:
            kind, r = self.dispatch(self.frame())
            if kind != _REPLY or r.take("<I") != call_id:
                continue
            result = r.value()
            number, platform = r.take("<iB")
            description = r.text()
            handles, names = [], []
            if r.take("<B"):
                for _ in range(r.take("<I")):
                    handles.append(r.take("<i"))
                    names.append(r.text())
            return result, number, description, handles, names


def _connection():
    if _Connection.current is None:
        _Connection.current = _Connection()
    return _Connection.current


def pump(seconds):
    """Runs the handlers of messages that arrive within `seconds`."""
    conn = _Connection.current
    if conn is None:
        return
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        body = conn.frame(left)
        if body is None:
            return
        conn.dispatch(body)


class FlockEvents:
    """Handlers of one FlockShare: Error(number, description) -> cancel?,
    ReceiveMessage(handle, message, data)."""

    def __init__(self):
        self.Error = None
        self.ReceiveMessage = None


class FlockShare:
    def __init__(self):
        self._conn = _connection()
        self.events = FlockEvents()
        self._id = self._conn.call(0, _CREATE, [])[0]
        self._conn.events[self._id] = self.events
        self._conn.users += 1

    def release(self):
        """Stops the server or disconnects the client; the last release lets go of the broker."""
        if self._id is None:
            return
        conn = self._conn
        try:
            conn.call(self._id, _RELEASE, [])
        except (GlueError, OSError):
            pass
        conn.events.pop(self._id, None)
        self._id = None
        conn.users -= 1
        if conn.users == 0:
            conn.sock.close()
            _Connection.current = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()

    def _invoke(self, method, *args):
        if self._id is None:
            raise GlueError(91, "Object variable not set")
        result, number, description, handles, names = self._conn.call(self._id, method, list(args))
        if number != 0:
            handler = self.events.Error
            if not (handler is not None and handler(number, description)):
                raise GlueError(number, description)
        return result, handles, names

    def _call(self, method, *args):
        return self._invoke(method, *args)[0]

    @property
    def Verbose(self):
        return self._call(_GET_VERBOSE)

    @Verbose.setter
    def Verbose(self, level):
        self._call(_SET_VERBOSE, level)

    def StartServer(self, name): return self._call(_START_SERVER, name)
    def StopServer(self): self._call(_STOP_SERVER)
    def ConnectClient(self, server, client): return self._call(_CONNECT_CLIENT, server, client)
    def DisconnectClient(self): self._call(_DISCONNECT_CLIENT)
    def Clear(self): self._call(_CLEAR)
    def GetIndex(self, name): return self._call(_GET_INDEX, name)
    def GetData(self, name): return self._call(_GET_DATA, name)
    def GetDataByIndex(self, index): return self._call(_GET_DATA_BY_INDEX, index)
    def GetObject(self, name): return self._call(_GET_OBJECT, name)
    def GetObjectByIndex(self, index): return self._call(_GET_OBJECT_BY_INDEX, index)
    def GetServerHandle(self): return self._call(_GET_SERVER_HANDLE)
    def PutData(self, name, data, keep=False): return self._call(_PUT_DATA, name, data, keep)
    def PutDataByIndex(self, index, data): return self._call(_PUT_DATA_BY_INDEX, index, data)
    def PutObject(self, name, obj): return self._call(_PUT_OBJECT, name, obj)
    def PutObjectByIndex(self, index, obj): return self._call(_PUT_OBJECT_BY_INDEX, index, obj)
    def SetReadOnly(self, name, flag): return self._call(_SET_READ_ONLY, name, flag)
    def SetReadOnlyByIndex(self, index, flag): return self._call(_SET_READ_ONLY_BY_INDEX, index, flag)
    def FireDataMessage(self, to, message, data): self._call(_FIRE_DATA_MESSAGE, to, message, data)
    def FireObjectMessage(self, to, message, obj): self._call(_FIRE_OBJECT_MESSAGE, to, message, obj)
    def SetDefaultServer(self): self._call(_SET_DEFAULT_SERVER)
    def Version(self): return self._call(_VERSION)

    def GetClientInfo(self, handles, names):
        """Replaces the contents of both lists with the attached clients when there is at
        least one; returns their count."""
        count, h, n = self._invoke(_GET_CLIENT_INFO)
        if count:
            handles[:] = h
            names[:] = n
        return count

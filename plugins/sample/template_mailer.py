#!/usr/bin/env python3
"""Template Mailer: a sample Flockpost plug-in.

Flockpost starts it as   template_mailer.py /G<program folder>/
It connects to the glue server "cfk3" of the main program, reads what the main program
published ("SendMode", "HTMLFile"), lets the user pick a template file, fills it in and
hands the message back ("Subject", "TextVersion", "Group", "HTMLFile", "SendMode") so that
Flockpost opens Prepare to Send with it (or only loads it, with "Mode: EDIT").

A template is a text file: header lines "Subject: ...", optionally "Group: ...",
"Mode: EDIT" and "HTML: <file>", then an empty line, then the body. In subject and body
"{date}" becomes today's date and "{subject}" the subject. The template last used is
remembered in "template-mailer.ini" in the program folder and offered next time.
"""

import configparser
import datetime
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
for candidate in (os.path.join(HERE, "..", "python"), HERE):
    if os.path.exists(os.path.join(candidate, "flockglue.py")):
        sys.path.insert(0, candidate)
        break
import flockglue  # noqa: E402

PLUGIN_NAME = "Template Mailer"


def program_folder(argv):
    for i, arg in enumerate(argv[1:], 1):
        if arg.upper().startswith("/G"):
            folder = arg[2:] or (argv[i + 1] if i + 1 < len(argv) else "")
            return folder
    return os.getcwd() + "/"


def remembered(folder):
    ini = configparser.ConfigParser()
    ini.read(os.path.join(folder, "template-mailer.ini"), encoding="utf-8")
    return ini.get("Template", "Last", fallback="")


def remember(folder, path):
    ini = configparser.ConfigParser()
    ini["Template"] = {"Last": path}
    with open(os.path.join(folder, "template-mailer.ini"), "w", encoding="utf-8") as f:
        ini.write(f)


def pick_template(last):
    """The file the user picks; the last one without a screen to ask on."""
    if os.environ.get("QT_QPA_PLATFORM") == "offscreen" or not (
            os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return last
    try:
        import tkinter
        from tkinter import filedialog
    except ImportError:
        return last
    root = tkinter.Tk()
    root.withdraw()
    chosen = filedialog.askopenfilename(
        title="Template Mailer: choose a template",
        initialdir=os.path.dirname(last) if last else None,
        initialfile=os.path.basename(last) if last else None,
        filetypes=[("Templates", "*.txt *.tpl"), ("All files", "*")])
    root.destroy()
    return chosen


def fill(template_text, published_html):
    head, _, body = template_text.replace("\r\n", "\n").partition("\n\n")
    fields = {}
    for line in head.split("\n"):
        key, sep, value = line.partition(":")
        if sep:
            fields[key.strip().lower()] = value.strip()
    today = datetime.date.today().isoformat()
    subject = fields.get("subject", "").replace("{date}", today)
    body = body.replace("{date}", today).replace("{subject}", subject)
    return {
        "Subject": subject,
        "TextVersion": body.replace("\n", "\r\n"),
        "Group": fields.get("group", ""),
        "HTMLFile": fields.get("html", published_html),
        "SendMode": "EDIT" if fields.get("mode", "").upper() == "EDIT" else "SEND",
    }


def main(argv):
    folder = program_folder(argv)
    with flockglue.FlockShare() as share:
        share.ConnectClient("cfk3", PLUGIN_NAME)
        if share.GetData("SendMode") != "ABORT":
            return 1  # not a Flockpost run
        published_html = share.GetData("HTMLFile")
        path = pick_template(remembered(folder))
        if not path:
            return 0  # cancelled: Flockpost just reloads its groups
        with open(path, encoding="utf-8") as f:
            message = fill(f.read(), published_html)
        remember(folder, path)
        # Kept, so the items outlive this program's connection.
        for name in ("Subject", "TextVersion", "Group", "HTMLFile", "SendMode"):
            share.PutData(name, message[name], True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

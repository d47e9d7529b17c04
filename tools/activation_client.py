#!/usr/bin/python3
"""A reference client of the website's activation API (docs/activation-api.md), Python's standard
library alone.

usage: activation_client.py activate [--move SEAT] [OPTIONS] SITE KEY TEXT
       activation_client.py deactivate [OPTIONS] SITE KEY TEXT

SITE is the website's address (https://licences.example.com/), KEY the activation key, TEXT a
file holding this machine's text as the program's Copy gives it (UTF-8), or "-" for standard
input. activate sends them to /api/activate (with --move, the seat to move to this machine when
every seat is held) and prints the outcome ("activated", "same seat" or "moved") and the licence
"licence MDL-..." a line each; deactivate gives this machine's seat back through /api/deactivate
and prints "given back: seat N". A refusal prints "refused: REASON (HTTP STATUS): the site's
words", then the seats held and the moves left, or the seconds to wait.

OPTIONS: --timeout SECONDS (15); --plain-http, to send the key over plain http:// to a site that
is not on this machine (refused otherwise: the key would cross the network in clear).

Exit status 0 when done, 1 when the site refused, 2 for a usage error, 3 when the site could not
be reached or gave no answer of the API.
"""
import argparse
import http.client
import ipaddress
import json
import socket
import sys
import urllib.error
import urllib.parse
import urllib.request

LARGEST_ANSWER = 64 * 1024
EXIT_DONE, EXIT_REFUSED, EXIT_USAGE, EXIT_SITE = 0, 1, 2, 3


class SiteFailure(Exception):
    """The site could not be reached, or its answer is none of the API's."""


class NoRedirects(urllib.request.HTTPRedirectHandler):
    """A redirect is an answer of its own: the key is never sent on to another address."""

    def redirect_request(self, req, fp, code, msg, headers, newurl):
        raise SiteFailure(f"the site redirected to {newurl}: refused")


def is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


def endpoint(site, path, plain_http):
    parts = urllib.parse.urlsplit(site)
    if parts.scheme not in ("http", "https") or not parts.hostname:
        raise ValueError(f"not an http:// or https:// address: {site}")
    if parts.scheme == "http" and not plain_http and not is_loopback(parts.hostname):
        raise ValueError("plain http:// to another machine sends the key in clear: use https://, "
                         "or --plain-http to insist")
    return urllib.parse.urljoin(site if site.endswith("/") else site + "/", path)


def post(url, fields, timeout):
    """The answer's status, headers and JSON object."""
    request = urllib.request.Request(url, data=json.dumps(fields).encode("utf-8"), method="POST",
                                     headers={"Content-Type": "application/json"})
    opener = urllib.request.build_opener(NoRedirects)
    try:
        answer = opener.open(request, timeout=timeout)
    except urllib.error.HTTPError as refused:
        answer = refused
    except (urllib.error.URLError, socket.timeout, ConnectionError, http.client.HTTPException) as e:
        raise SiteFailure(f"the site could not be reached: {getattr(e, 'reason', e)}") from e
    with answer:
        try:
            body = answer.read(LARGEST_ANSWER + 1)
        except (OSError, http.client.HTTPException) as e:
            raise SiteFailure(f"the answer broke off: {e}") from e
        if len(body) > LARGEST_ANSWER:
            raise SiteFailure(f"the answer is larger than {LARGEST_ANSWER} bytes: refused")
        try:
            value = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            raise SiteFailure(f"HTTP {answer.status}: the answer is not JSON") from e
        if not isinstance(value, dict):
            raise SiteFailure(f"HTTP {answer.status}: the answer is not a JSON object")
        return answer.status, answer.headers, value


def print_refusal(status, headers, answer):
    reason = answer.get("reason", "")
    print(f"refused: {reason} (HTTP {status}): {answer.get('error', '')}")
    for seat in answer.get("seats", []):
        differing = ", ".join(seat.get("differing_groups", [])) or "none"
        print(f"seat {seat.get('seat')} activated {seat.get('activated')}, differs in: {differing}")
    if "moves_left" in answer:
        print(f"moves left: {answer['moves_left']}")
    if headers.get("Retry-After"):
        print(f"wait: {headers['Retry-After']} seconds")
    return EXIT_REFUSED


def activate(args, text):
    fields = {"key": args.key, "text": text}
    if args.move is not None:
        fields["move"] = args.move
    status, headers, answer = post(endpoint(args.site, "api/activate", args.plain_http), fields,
                                   args.timeout)
    licence = answer.get("licence")
    if status not in (200, 201) or not isinstance(licence, dict):
        return print_refusal(status, headers, answer)
    outcome = "moved" if answer.get("moved") else "same seat" if answer.get("same_seat") else (
        "activated")
    print(outcome)
    print(f"licence {licence.get('licence')}")
    print(f"expires {licence.get('expires') or 'never'}")
    return EXIT_DONE


def deactivate(args, text):
    status, headers, answer = post(endpoint(args.site, "api/deactivate", args.plain_http),
                                   {"key": args.key, "text": text}, args.timeout)
    if status != 200 or answer.get("given_back") is not True:
        return print_refusal(status, headers, answer)
    print(f"given back: seat {answer.get('seat')}")
    return EXIT_DONE


def main():
    parser = argparse.ArgumentParser(description="Activates this machine, or gives its seat back.")
    parser.add_argument("command", choices=["activate", "deactivate"])
    parser.add_argument("--move", type=int, help="activate: the seat to move to this machine")
    parser.add_argument("--timeout", type=float, default=15.0)
    parser.add_argument("--plain-http", action="store_true")
    parser.add_argument("site")
    parser.add_argument("key")
    parser.add_argument("text", help='the machine\'s text in a file (UTF-8), or "-"')
    args = parser.parse_args()
    if args.move is not None and args.command != "activate":
        parser.error("--move is for activate")
    try:
        if args.text == "-":
            text = sys.stdin.buffer.read().decode("utf-8")
        else:
            with open(args.text, encoding="utf-8", newline="") as source:
                text = source.read()
        return (activate if args.command == "activate" else deactivate)(args, text)
    except (OSError, UnicodeDecodeError, ValueError) as e:
        print(f"activation_client.py: {e}", file=sys.stderr)
        return EXIT_USAGE
    except SiteFailure as e:
        print(f"site: {e}")
        return EXIT_SITE


if __name__ == "__main__":
    sys.exit(main())

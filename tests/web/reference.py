"""web/README.md's folium.v1 reference against web/folium.v1.schema.json: every example
message is valid (a reply against the reply of its own request's command), and the
reference's tables name exactly the commands, events and error codes of the schema."""

import json
import os
import re
import sys
import unittest

import jsonschema

SOURCE_DIR = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..")
del sys.argv[1:2]
WEB = os.path.join(SOURCE_DIR, "web")

with open(os.path.join(WEB, "folium.v1.schema.json")) as f:
    SCHEMA = json.load(f)
with open(os.path.join(WEB, "README.md")) as f:
    README = f.read()
SECTION = README[README.index("## folium.v1: the JSON protocol"):]
SECTION = SECTION[:SECTION.index("\n## ", 10)]


def validator(ref):
    """A validator for one definition of the schema, e.g. "#/$defs/request"."""
    schema = dict(SCHEMA, **{"$ref": ref})
    schema.pop("oneOf")
    return jsonschema.Draft202012Validator(schema)


def table_rows(heading):
    """The first column of the table under a ### heading, without backticks."""
    part = SECTION[SECTION.index("### " + heading + "\n"):]
    part = part[:part.find("\n### ", 5)] if "\n### " in part[5:] else part
    rows = re.findall(r"^\| ([^|]+?) \|", part, re.M)
    return [r.strip("`* ") for r in rows if not set(r) <= set("-") and r not in ("Command", "Event", "Code", "Field")]


class Reference(unittest.TestCase):
    def test_schema_is_valid(self):
        jsonschema.Draft202012Validator.check_schema(SCHEMA)

    def test_examples_are_valid_messages(self):
        lines = re.findall(r"^([→←]) (\{.*\})$", SECTION, re.M)
        self.assertGreater(len(lines), 20)
        asked = {}
        whole = jsonschema.Draft202012Validator(SCHEMA)
        kinds = set()
        for arrow, text in lines:
            message = json.loads(text)
            whole.validate(message)
            if arrow == "→":
                validator(f"#/$defs/requests/{message['cmd']}").validate(message)
                asked[message["id"]] = message["cmd"]
            elif "event" in message:
                validator(f"#/$defs/events/{message['event']}").validate(message)
                kinds.add("event")
            elif message["ok"]:
                validator(f"#/$defs/replies/{asked[message['id']]}").validate(message)
                kinds.add("reply")
            else:
                validator("#/$defs/error").validate(message)
                kinds.add("error")
        self.assertEqual(kinds, {"event", "reply", "error"})

    def test_tables_name_what_the_schema_has(self):
        self.assertEqual(table_rows("Commands"), list(SCHEMA["$defs"]["requests"]))
        self.assertEqual(table_rows("Events"), list(SCHEMA["$defs"]["events"]))
        codes = SCHEMA["$defs"]["error"]["properties"]["error"]["properties"]
        self.assertEqual([int(c) for c in table_rows("Errors")], codes["code"]["enum"])
        names = re.findall(r"^\| \d+ \| `(\w+)` \|", SECTION, re.M)
        self.assertEqual(names, codes["name"]["enum"])

    def test_schema_refuses_what_the_bridge_refuses(self):
        request = validator("#/$defs/request")
        for bad in ({"id": 1, "cmd": "series.get"}, {"id": "1", "cmd": "hello"}, {"id": 1, "cmd": "hello", "x": 1},
                    {"id": 1, "cmd": "settings.set"}, {"id": 1, "cmd": "settings.set", "rotation": 45},
                    {"id": 1, "cmd": "series.delete", "captures": [2, 2]}):
            self.assertFalse(request.is_valid(bad), bad)


if __name__ == "__main__":
    unittest.main()

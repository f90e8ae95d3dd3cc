#!/usr/bin/python3
"""Validates every *.json file of a folder against the replay report schema.

Usage: validate_json_reports.py SCHEMA FOLDER

Prints one line per problem ("file: where: what") and a summary line.
Exit status: 0 all valid, 1 some invalid, 2 wrong call, 3 the validator
(Debian package python3-jsonschema) is missing.
"""
import json
import os
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed (scripts/install-deps.sh installs it)")
    sys.exit(3)

MAX_PROBLEMS_PER_FILE = 5


class LocalOnlyResolver(jsonschema.RefResolver):
    """Resolves references inside the schema (and the validator's own
    meta-schemas) only: nothing is ever fetched."""

    def resolve_remote(self, uri):
        raise jsonschema.RefResolutionError(f"not fetched: {uri} (the schema refers only to itself)")


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema, resolver=LocalOnlyResolver.from_schema(schema))
    names = sorted(n for n in os.listdir(argv[2]) if n.endswith(".json"))
    invalid = 0
    for name in names:
        with open(os.path.join(argv[2], name), "rb") as f:
            data = f.read()
        try:
            document = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            print(f"{name}: not JSON in UTF-8: {e}")
            invalid += 1
            continue
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        if errors:
            invalid += 1
            for e in errors[:MAX_PROBLEMS_PER_FILE]:
                where = "/" + "/".join(str(p) for p in e.absolute_path)
                print(f"{name}: {where}: {e.message[:300]}")
    print(f"validated {len(names)} files, {invalid} invalid")
    return 1 if invalid else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Command line of querywarden."""

import argparse
import sys


def main(argv=None):
    import querywarden

    parser = argparse.ArgumentParser(prog="querywarden", description=__doc__)
    sub = parser.add_subparsers(dest="command")
    schema_cmd = sub.add_parser("schema", help="render a schema for a prompt")
    schema_cmd.add_argument("--schema", help="schema JSON file (default: the bundled example)")
    schema_cmd.add_argument(
        "--format", choices=["prompt", "markdown", "cypher", "json"], default="prompt"
    )
    args = parser.parse_args(argv)
    if args.command is None:
        args = parser.parse_args(["schema"])
    if args.schema:
        with open(args.schema, encoding="utf-8") as f:
            schema = querywarden.Schema.from_json(f.read())
    else:
        schema = querywarden.example_schema()
    render = {
        "prompt": schema.to_prompt,
        "markdown": schema.to_markdown,
        "cypher": schema.to_cypher_context,
        "json": schema.to_json,
    }[args.format]
    print(render())
    return 0


if __name__ == "__main__":
    sys.exit(main())

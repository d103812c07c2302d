"""Token spans of a query's names, for pointing at them in diagnostics (private)."""

from typing import Literal

_Role = Literal["label", "rel_type", "property_key"]
_NameToken = tuple[_Role, int, int, str]

def name_tokens(query: str) -> list[_NameToken] | None:
    """Return the label, relationship-type and property-key name tokens of a query in text
    order, each as (role, begin, end, name): begin and end delimit the token's bytes in the
    query's UTF-8 text, backticks included; name is the name without backticks. None when the
    query does not parse."""

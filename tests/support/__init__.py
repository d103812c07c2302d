"""Test infrastructure: the Neo4j test server (``neo4j_server``, with its Java launcher in
``neo4j/``) and where the shared query corpora are (``corpora``).

The tests import it as ``support`` (pytest puts ``tests/`` on the path); the benchmarks,
evaluation scripts and generators that need it put ``tests/`` on their path themselves.
"""

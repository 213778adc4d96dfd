"""formwork: checks AWS CloudFormation templates before deployment.

The package loads libformwork (the path in FORMWORK_LIBRARY, else beside the package, else
build/bindings-python/ of the checkout) and checks at import that the library is the one the
package was generated for.

    import formwork
    engine = formwork.PyCelEngine()
    report = engine.validate_template(open("t.yaml", "rb").read(), file_path="t.yaml")
    for d in report.diagnostics:
        print(d.rule_id, d.severity.name, d.start_line, d.message)
"""
from __future__ import annotations

from ._generated import *  # noqa: F401,F403  (the records and enumerations)
from ._generated import __all__ as _generated_names
from ._library import InterfaceError, library
from ._objects import (
    PyCelEngine,
    PyCompositeEngine,
    PyRegoEngine,
    PySchemaValidator,
    PySemanticModel,
    aws_cli_value,
    version,
)
from ._wire import WireError

library()  # load and check the library now, so a mismatch fails the import

__version__: str = version()

__all__ = list(_generated_names) + [
    "InterfaceError",
    "__version__",
    "PyCelEngine",
    "PyCompositeEngine",
    "PyRegoEngine",
    "PySchemaValidator",
    "PySemanticModel",
    "WireError",
    "aws_cli_value",
    "version",
]

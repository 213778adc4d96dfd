#!/usr/bin/env python3
"""Validates the example templates beside this script through the formwork package and prints
each report, then checks one AWS CLI command.

Run with `make demo`, or by hand:
    PYTHONPATH=python FORMWORK_LIBRARY=build/bindings-python/libformwork.so python3 examples/validate_examples.py
"""
from __future__ import annotations

import sys
from pathlib import Path

import formwork

EXAMPLES = Path(__file__).resolve().parent


def location(d: formwork.Diagnostic) -> str:
    return f"{d.start_line}:{d.start_column or 0}" if d.start_line is not None else "-"


def print_report(report: formwork.ValidationReport) -> None:
    m = report.metadata
    print(f"{report.file_path}: {report.status.name} ({m.resources_scanned} resources scanned, "
          f"{m.rules_evaluated} rules)")
    for d in report.diagnostics:
        print(f"  {d.rule_id} {d.severity.name.lower():<5} {location(d):>8}  {d.message}")
    c = m.counts
    print(f"  counts: {c.fatal} fatal, {c.errors} errors, {c.warnings} warnings, {c.informational} informational, "
          f"{c.debug} debug; {m.suppressed} suppressed")
    p = report.performance
    print(f"  timings: model {p.model_build.duration_ms:.2f} ms, schema {p.schema_validate.duration_ms:.2f} ms, "
          f"rules {p.rule_evaluation.duration_ms:.2f} ms, total {p.validate_total.duration_ms:.2f} ms")


def main() -> int:
    engine = formwork.PyCelEngine()
    print(f"formwork {formwork.version()}, {engine.engine_name()} engine with {len(engine.list_rules())} rules")
    templates = sorted(p for p in EXAMPLES.iterdir() if p.suffix in (".json", ".yaml"))
    for path in templates:
        print()
        print_report(engine.validate_template(path.read_bytes(), formwork.ValidateConfig(), f"examples/{path.name}"))

    # aws ec2 create-vpc --cidr-block 10.0.0.0/16 --instance-tenancy default
    command = formwork.AwsCliCommandContext(service_name="ec2", operation_name="CreateVpc",
                                            parameters={"CidrBlock": "10.0.0.0/16", "InstanceTenancy": "default"})
    result = engine.validate_aws_cli_command(command)
    print()
    print("aws ec2 create-vpc --cidr-block 10.0.0.0/16 --instance-tenancy default")
    print(f"  {result.operation_kind.name}, {result.status.name}: {result.reason}")
    if result.template is not None:
        print(f"  template: {result.template.decode()}")
    if result.report is not None:
        print_report(result.report)
    return 0


if __name__ == "__main__":
    sys.exit(main())

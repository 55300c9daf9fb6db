#!/usr/bin/env python3
"""The symbols libquarvel.so exports are exactly the public API.

The public API is what the installed public headers declare: clang's AST of
a source that includes every one of them lists each declared function,
method and variable with external linkage and its mangled name. Those that
the headers also define (inline functions, constexpr variables) are compiled
into each program and need no export. The dynamic symbol table
(`nm -D --defined-only`) must hold every other declaration, plus the
virtual tables and type information of the public classes, and nothing else.

usage: exported_symbols.py LIBRARY INCLUDE_DIR HEADER...
"""
import json
import os
import re
import subprocess
import sys
import tempfile

# Symbols that instrumented builds add beside the API: AddressSanitizer's
# ODR indicators and registration of globals, coverage counters, and the
# path helper that gcc's coverage runtime exports.
INSTRUMENTATION = re.compile(
    r"^(__odr_asan|__asan|__ubsan|__sancov|__gcov|__llvm_gcov|__llvm_prf|mangle_path$)")

FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
             "CXXConversionDecl"}
# Declarations whose children are not API of their own.
SKIPPED_SCOPES = {"FunctionTemplateDecl", "ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl",
                  "FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
                  "LambdaExpr", "CompoundStmt"}


def exported_symbols(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and not INSTRUMENTATION.match(parts[2]):
            names.add(parts[2])
    return names


def ast_of(include_dir, headers):
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "all_headers.cpp")
        with open(source, "w") as f:
            for header in headers:
                f.write(f'#include "{header}"\n')
        dump = subprocess.run(["clang++", "-std=c++17", "-fsyntax-only", "-I", include_dir,
                               "-Xclang", "-ast-dump=json", source],
                              check=True, capture_output=True, text=True).stdout
    return json.loads(dump)


class Declarations:
    """Walks the AST in order; clang names a location's file only where it changes."""

    def __init__(self, public_files):
        self.public_files = public_files
        self.file = None
        self.needed = {}      # mangled name -> readable name, for declarations to export
        self.classes = set()  # qualified names of public classes ("kovo::KovoEvent")

    def note_file(self, node):
        for key in ("loc", "range"):
            place = node.get(key)
            if not isinstance(place, dict):
                continue
            for part in (place, place.get("begin", {}), place.get("expansionLoc", {}),
                         place.get("begin", {}).get("expansionLoc", {})):
                if isinstance(part, dict) and "file" in part:
                    self.file = part["file"]

    def walk(self, node, anonymous=False, in_class=None, scope=""):
        self.note_file(node)
        kind = node.get("kind")
        public = self.file is not None and os.path.realpath(self.file) in self.public_files
        if kind == "NamespaceDecl":
            if node.get("name"):
                scope = scope + node["name"] + "::"
            else:
                anonymous = True
        if public and not anonymous:
            self.consider(node, kind, in_class)
        if kind in SKIPPED_SCOPES:
            self.skip(node)
            return
        inner_class = in_class
        if kind == "CXXRecordDecl" and node.get("completeDefinition") and node.get("name"):
            inner_class = node
            scope = scope + node["name"] + "::"
            if public and not anonymous:
                self.classes.add(scope[:-2])
        for child in node.get("inner", []):
            self.walk(child, anonymous, inner_class, scope)

    def skip(self, node):
        # Keeps track of the file through a subtree that holds no API.
        for child in node.get("inner", []):
            self.note_file(child)
            self.skip(child)

    def consider(self, node, kind, in_class):
        name = node.get("mangledName")
        if node.get("isImplicit") or node.get("inline") or node.get("constexpr"):
            return
        if node.get("explicitlyDeleted") or node.get("explicitlyDefaulted"):
            return
        if kind in FUNCTIONS:
            if node.get("storageClass") == "static" and in_class is None:
                return  # internal linkage
            # A function defined in the header is inline.
            if any(child.get("kind") == "CompoundStmt" for child in node.get("inner", [])):
                return
            if name:
                self.needed[name] = node.get("name")
        elif kind == "VarDecl":
            if in_class is None and node.get("storageClass") == "static":
                return
            if node.get("init") and node.get("storageClass") != "extern" and in_class is None:
                # A namespace-scope const with an initialiser has internal
                # linkage unless declared extern.
                if "const" in node.get("type", {}).get("qualType", ""):
                    return
            if name and (in_class is None or node.get("storageClass") == "static"):
                self.needed[name] = node.get("name")


def variants(mangled):
    """The names a compiler emits for one declaration: constructors and
    destructors come as complete, base (and deleting) objects."""
    for short, forms in ((r"C1E", ("C1E", "C2E")), (r"D1E", ("D0E", "D1E", "D2E"))):
        if short in mangled:
            return {mangled.replace(short, form, 1) for form in forms}
    return {mangled}


def main():
    library, include_dir, headers = sys.argv[1], sys.argv[2], sys.argv[3:]
    public_files = {os.path.realpath(os.path.join(include_dir, h)) for h in headers}
    declarations = Declarations(public_files)
    declarations.walk(ast_of(include_dir, headers))
    exported = exported_symbols(library)

    allowed = set()
    missing = []
    for mangled, readable in sorted(declarations.needed.items()):
        forms = variants(mangled)
        allowed |= forms
        if not forms & exported:
            missing.append(f"{mangled} ({readable})")
    # Virtual tables and type information of the public classes.
    rest = sorted(exported - allowed)
    readable = subprocess.run(["c++filt"], input="\n".join(rest), check=True,
                              capture_output=True, text=True).stdout.splitlines()
    class_data = re.compile(r"^(vtable|typeinfo|typeinfo name) for (.+)$")
    extra = []
    for symbol, name in zip(rest, readable):
        match = class_data.match(name)
        if not (match and match.group(2) in declarations.classes):
            extra.append(f"{symbol} ({name})")

    for symbol in extra:
        print(f"exported but not declared by a public header: {symbol}")
    for symbol in missing:
        print(f"declared by a public header but not exported: {symbol}")
    print(f"{len(declarations.needed)} declarations, {len(exported)} exported symbols, "
          f"{len(extra)} exported beyond the API, {len(missing)} missing")
    return 1 if extra or missing else 0


if __name__ == "__main__":
    sys.exit(main())

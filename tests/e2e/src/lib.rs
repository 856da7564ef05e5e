//! End-to-end tests of the quillet proc macros; the tests live in `tests/`, the programs that
//! must fail to compile in `compile_fail/`.

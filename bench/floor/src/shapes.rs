//! Output shapes by macro and input tree count; `compiler_bench.py`
//! replaces this file in its working copy of the crate.

use crate::Op;

pub(crate) fn shape(_name: &str, _input_trees: usize) -> Option<&'static [Op]> {
    None
}

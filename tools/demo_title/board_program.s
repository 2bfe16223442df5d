# The demo title's board program (i960, assembled at the program start by zqr_make_demo_title).
#
# The reset enters at `start`, which branches to the board-ready hook's site; the instruction
# the hook displaces there leads into `loop`. Each pass of the loop is one board frame: it
# counts the frame in the demo's state block and ends at the frame-end hook's site, whose
# displaced instruction branches back to `loop`.
#
# The tool fills in the names in braces:
#   {boot_site}       the board-ready hook's site
#   {frame_end_site}  the frame-end hook's site
#   {state}           the demo's state block in work RAM (+0: frames run, +4: attract step)

start:  b       {boot_site}

loop:   ld      {state}, r4             # frames run
        addo    1, r4, r4
        st      r4, {state}
        ld      {state_step}, r5        # the attract step: 0 to 31, then round again
        addo    1, r5, r5
        and     r5, 31, r6
        st      r6, {state_step}
        b       {frame_end_site}

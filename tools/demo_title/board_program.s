# The demo title's board program (i960, assembled at the program start by zqr_make_demo_title).
#
# The reset enters at `start`, which branches to the board-ready hook's site; the instruction
# the hook displaces there leads into `loop`. Each pass of the loop is one board frame, ended
# at the frame-end hook's site, whose displaced instruction branches back to `loop`.
#
# Every frame the program learns the play mode from two hooks that act by it (the random-of-nine
# hook writes r3 only in local versus and the online match; the mode-two hook skips its
# instruction only in the online match), reads both sides' ports of the I/O controller and
# moves the two shapes (left, right, up, down move them by {speed} within the board picture).
# In local versus and the online match a round runs: it starts at the versus set-up hook,
# draws a target point through the random hook, scores a point for a shape that reaches the
# target (and draws a new one), and after {round_frames} frames ends at the result point. In
# local versus the result point's menu rows that go on ("Next round", "Play again") set up the
# next round, through the top-menu gate hook.
#
# The game state, as the game flow reads it, is kept in work RAM at all times: the state byte
# {state_byte} is 0 after a reset (the work RAM is cleared), {state_startup} in the program's
# first frame, {state_attract} in attract, {state_round_held} from a round's set-up until its first
# frame runs, {state_round_playing} while it runs, and {state_over} at its end. The round sets bit 1 of
# the flag byte {flags_byte}, counts its frames down in the word {wait_word}, and ends with the
# phase byte {phase_byte} = {phase_over}, the word at 0 and the winner in byte {winner_byte} (0 or
# 1; 2 for a draw). When the play mode leaves versus, the round's values are cleared and attract
# comes back.
#
# Each frame of a round is the procedure `round_frame`, entered through the online-wait site:
# in the online match the hook there returns from it while the online start holds the game,
# so that a held frame changes nothing of the state block, and the program comes back to the
# site every frame until the hold is over. In the online match a playing frame passes the
# versus sync point, and the round's end passes the result site and the sync site.
#
# Hook sites called with `bal` hold the displaced instruction and `bx (g14)`; those called with
# `call` (the hooks that return from the hooked procedure) the displaced instruction and `ret`,
# but for the online-wait site, whose displaced instruction goes on into `round_frame`.
#
# The tool fills in the names in braces. The state block (g5 holds its address):
#   +0 frames run       +4 attract step (0 to 31)   +8 play mode seen (0 none, 1 versus, 2 online)
#   +12 round (0 none, 1 running, 2 ended)          +16 frames left in the round
#   +20, +24 shape 0 (x, y)    +28, +32 shape 1 (x, y)    +36, +40 scores of sides 0 and 1
#   +44, +48 the target (x, y) +52 random draws      +56 the last draw
#   +60, +64 and +68, +72: a corner of shapes 0 and 1 (x, y), from the geometry coprocessor
#   +76 the score line is set up (0 not yet)       +80, +84 the scores of sides 0 and 1 it shows
# A round's set-up starts the frame count, the attract step and the draws again, so that the
# block of an online match follows from its applied inputs alone; held frames do not count.
#
# Tile layer 0 shows the score line, "P1 nn" and "P2 nn" along the top of the picture, each
# character a square of 2 x 2 tiles; the line's digits are written again when a score changes.

start:  b       {boot_site}

loop:   lda     {state}, g5
        lda     {record_copy}, r4       # the record area's pointer: the backup RAM's copy in work
        st      r4, {record_pointer}    # RAM (a reset clears it)

# The play mode.
        mov     31, r3
        bal     {random9_site}          # local versus and online: r3 := 0 to 8
        mov     2, r5
        bal     {skip2_site}            # every mode but online: r5 := 1
        mov     0, r6
        cmpobe  31, r3, mode_known
        mov     r5, r6
mode_known:
        st      r6, 8(g5)
        ld      12(g5), r7              # the round
        cmpobne 0, r6, versus
        cmpobe  0, r7, attract          # no versus: a round that ran is over
        mov     0, r7
        st      r7, 12(g5)
        stob    r7, {phase_byte}
        ldob    {flags_byte}, r8
        clrbit  1, r8, r8
        stob    r8, {flags_byte}

# Outside a round: the start-up frame, then attract; the shapes move under the ports.
attract:
        ldob    {state_byte}, r8
        mov     {state_attract}, r9
        cmpobne 0, r8, shown
        bal     place_shapes            # the first frame after a reset: the shapes at their start
        mov     {state_startup}, r9
shown:  stob    r9, {state_byte}
        bal     count_frame
        call    moves
        b       draw

versus: cmpobne 2, r7, not_ended        # an ended round holds until the mode changes, or
        mov     1, r14                  # until the result point's menu chose a next round
        bal     {menu_gate_site}        # (local versus: r14 := 0 then)
        cmpobne 0, r14, frame_done
        mov     0, r7
not_ended:
        cmpobe  1, r7, running
        bal     {versus_site}           # the versus set-up
        mov     0, r8
        st      r8, 0(g5)
        st      r8, 4(g5)
        st      r8, 52(g5)
        lda     {round_frames}, r8
        st      r8, 16(g5)
        st      r8, {wait_word}
        mov     0, r8
        st      r8, 36(g5)
        st      r8, 40(g5)
        stob    r8, {phase_byte}
        mov     {state_round_held}, r8
        stob    r8, {state_byte}
        bal     place_shapes
        bal     new_target
        mov     1, r7
        st      r7, 12(g5)
        ldob    {flags_byte}, r8
        setbit  1, r8, r8
        stob    r8, {flags_byte}

# A running round's frame: through the online-wait site (where the online start may hold it)
# into `round_frame`. In any versus round the hook there also lifts the notice that covers the
# picture from the game's start.
running:
        call    {online_wait_site}
        b       draw

# One frame of a running round (a procedure: its local registers are its own).
round_frame:
        mov     {state_round_playing}, r8
        stob    r8, {state_byte}
        bal     count_frame
        ld      8(g5), r6
        cmpobne 2, r6, timed
        bal     {versus_sync_site}      # the online match's sync point in the round
timed:  ld      16(g5), r9
        subo    1, r9, r9
        st      r9, 16(g5)
        st      r9, {wait_word}
        cmpobe  0, r9, round_end
        call    moves
        lda     20(g5), r9              # a shape on the target scores
        lda     36(g5), r10
        bal     score_shape
        lda     28(g5), r9
        lda     40(g5), r10
        bal     score_shape
        ret
round_end:
        ld      36(g5), r9              # the round ends: the winner
        ld      40(g5), r10
        mov     2, r11
        cmpobe  r9, r10, winner
        mov     0, r11
        cmpobg  r9, r10, winner
        mov     1, r11
winner: stob    r11, {winner_byte}
        mov     {state_over}, r12
        stob    r12, {state_byte}
        mov     {phase_over}, r12
        stob    r12, {phase_byte}
        mov     2, r7
        st      r7, 12(g5)
        cmpobne 2, r6, ended
        bal     {result_site}           # the online match's result (the winner) to the game flow
        bal     {sync_site}             # the online match's sync point at the round's end
ended:  ret

# The frame count and the attract step (0 to 31, then round again); link g14.
count_frame:
        ld      0(g5), r4
        addo    1, r4, r4
        st      r4, 0(g5)
        ld      4(g5), r4
        addo    1, r4, r4
        and     r4, 31, r4
        st      r4, 4(g5)
        bx      (g14)

# Both shapes move by their side's port and turn (a procedure).
moves:  ldob    0x1C00004, r8           # side 0's port (a pressed input reads 0)
        lda     20(g5), r9
        bal     move_shape
        lda     60(g5), r10
        bal     turn_shape
        ldob    0x1C00006, r8           # side 1's port
        lda     28(g5), r9
        bal     move_shape
        lda     68(g5), r10
        bal     turn_shape
        ret

# The display list draws the shapes as turned squares.
draw:   lda     {list}, r8              # the display list, from word 0 of the list memory:
        lda     list_prefix, r9         # the frame's parameters and projection first
        lda     {list_prefix_words}, r10
prefix: ld      0(r9), r11
        st      r11, 0(r8)
        addo    4, r9, r9
        addo    4, r8, r8
        subo    1, r10, r10
        cmpobne 0, r10, prefix
        lda     20(g5), r9
        lda     60(g5), r10
        bal     list_shape
        lda     28(g5), r9
        lda     68(g5), r10
        bal     list_shape
        lda     {cmd_hand_over}, r11
        st      r11, 0(r8)
        mov     0, r11
        st      r11, {list_start_port}  # the list starts at word 0
        mov     1, r11
        stob    r11, {polygon_flag_port}  # its polygons draw
frame_done:
        bal     score_line
        b       {frame_end_site}

# Both shapes at their start places, with their corners (for the picture of frames before
# they move); link g14.
place_shapes:
        mov     g14, r13
        lda     {start0_x}, r8
        st      r8, 20(g5)
        lda     {start1_x}, r8
        st      r8, 28(g5)
        lda     {start_y}, r8
        st      r8, 24(g5)
        st      r8, 32(g5)
        lda     20(g5), r9
        lda     60(g5), r10
        bal     turn_shape
        lda     28(g5), r9
        lda     68(g5), r10
        bal     turn_shape
        mov     r13, g14
        bx      (g14)

# r8 the port, r9 the shape's x (its y follows); link g14. A shape's centre stays {margin}
# pixels inside the picture, so that the whole square is always in view, and {margin} pixels
# below the play area's top ({field_top}), so that the square never covers the score line.
move_shape:
        ld      0(r9), r10
        bbs     7, r8, no_left
        subi    {speed}, r10, r10
no_left:
        bbs     6, r8, no_right
        addi    {speed}, r10, r10
no_right:
        ld      4(r9), r11
        bbs     5, r8, no_up
        subi    {speed}, r11, r11
no_up:  bbs     4, r8, no_down
        addi    {speed}, r11, r11
no_down:
        cmpibg  {margin}, r10, x_low    # margin > x: x := margin
        b       x_high
x_low:  mov     {margin}, r10
x_high: lda     {field_w_inner}, r12
        cmpibge r12, r10, x_done        # width - margin - 1 >= x: in range
        mov     r12, r10
x_done: lda     {top_margin}, r12
        cmpibg  r12, r11, y_low         # top + margin > y: y := top + margin
        b       y_high
y_low:  mov     r12, r11
y_high: lda     {field_h_inner}, r12
        cmpibge r12, r11, y_done
        mov     r12, r11
y_done: st      r10, 0(r9)
        st      r11, 4(r9)
        bx      (g14)

# r9 the shape's x (its y follows), r10 where its corner goes; link g14. The geometry
# coprocessor places the shape (identity rotation, the shape's translation, a turn about z by
# {turn} angle units for each unit of x + y, so that a shape rolls as it moves and a shape at
# rest keeps its picture) and transforms the corner ({corner}, 0, 0) through it.
turn_shape:
        mov     0, r11
        st      r11, {cmd_identity}
        st      r11, {cmd_translation}
        ld      0(r9), r11
        cvtir   r11, r12
        st      r12, {data_port}        # x
        ld      4(r9), r11
        cvtir   r11, r12
        st      r12, {data_port}        # y
        mov     0, r12
        st      r12, {data_port}        # z = 0.0
        st      r12, {cmd_rotate_z}
        ld      0(r9), r11
        ld      4(r9), r12
        addo    r12, r11, r11
        lda     {turn}, r12
        mulo    r12, r11, r11
        st      r11, {data_port}        # the angle
        st      r11, {cmd_transform}
        lda     {corner_bits}, r11
        st      r11, {data_port}
        mov     0, r11
        st      r11, {data_port}
        st      r11, {data_port}        # the point is complete: three results
        ld      {data_port}, r11
        cvtri   r11, r11
        st      r11, 0(r10)
        ld      {data_port}, r11
        cvtri   r11, r11
        st      r11, 4(r10)
        ld      {data_port}, r11        # z
        bx      (g14)

# r8 the next list word, r9 the shape's centre (x, y), r10 its corner; link g14. Writes a strip
# group of one quad, the square that has the corner: with v the corner's offset from the centre
# and w = (-vy, vx), the start pair c + v, c + w and the next pair c - w, c - v; then the end
# word. r8 ends past the group. The program's y runs down the picture, as the tile rows do, and
# the view's y runs up: both y's are turned over on the way.
list_shape:
        lda     {cmd_strip}, r11
        st      r11, 0(r8)
        lda     {strip_texcoords}, r11
        st      r11, 4(r8)
        mov     0, r11
        st      r11, 8(r8)              # the attribute address
        ld      0(r9), g6               # the centre
        ld      4(r9), g7
        ld      0(r10), g8
        subi    g6, g8, g8              # v, its y turned over
        ld      4(r10), g9
        subi    g9, g7, g9
        lda     {view_x}, g10           # the centre in view units, at the depth {depth}
        subi    g10, g6, g6
        lda     {view_y}, g10
        subi    g7, g10, g7
        lda     {depth_bits}, g13
        addi    g6, g8, g10             # c + v
        addi    g7, g9, g11
        cvtir   g10, g12
        st      g12, 12(r8)
        cvtir   g11, g12
        st      g12, 16(r8)
        st      g13, 20(r8)             # z
        subi    g9, g6, g10             # c + w
        addi    g7, g8, g11
        cvtir   g10, g12
        st      g12, 24(r8)
        cvtir   g11, g12
        st      g12, 28(r8)
        st      g13, 32(r8)             # z
        lda     {strip_header}, g12     # one quad
        st      g12, 36(r8)
        st      r11, 40(r8)
        st      r11, 44(r8)
        addi    g6, g9, g10             # c - w
        subi    g8, g7, g11
        cvtir   g10, g12
        st      g12, 48(r8)
        cvtir   g11, g12
        st      g12, 52(r8)
        st      g13, 56(r8)             # z
        subi    g8, g6, g10             # c - v
        subi    g9, g7, g11
        cvtir   g10, g12
        st      g12, 60(r8)
        cvtir   g11, g12
        st      g12, 64(r8)
        st      g13, 68(r8)             # z
        lda     {strip_end}, g12
        st      g12, 72(r8)             # the end word (it closes the quad)
        lda     76(r8), r8
        bx      (g14)

# r9 the shape's x (its y follows), r10 its side's score; link g14. A shape within {reach} of
# the target on both axes scores, and a new target is drawn.
score_shape:
        ld      0(r9), r11
        ld      44(g5), r12
        subi    r12, r11, r11
        cmpible 0, r11, dx_ok
        subi    r11, 0, r11
dx_ok:  cmpibl  {reach}, r11, score_no  # reach < |dx|: no point
        ld      4(r9), r11
        ld      48(g5), r12
        subi    r12, r11, r11
        cmpible 0, r11, dy_ok
        subi    r11, 0, r11
dy_ok:  cmpibl  {reach}, r11, score_no
        ld      0(r10), r11
        addo    1, r11, r11
        st      r11, 0(r10)
        mov     g14, r13
        bal     new_target
        mov     r13, g14
score_no:
        bx      (g14)

# The score line in tile layer 0; link g14. After each reset of the board (which clears the work
# RAM and the tile map) it first puts the line's palette entry, the glyph patterns, the layer
# registers (layer 0 shown unscrolled, the others off) and the labels in place; whenever a side's
# score differs from the one the line shows, it writes both sides' digits.
score_line:
        mov     g14, r13
        ld      76(g5), r4
        cmpobne 0, r4, line_set
        lda     {score_colour}, r4
        stos    r4, {score_colour_port}
        mov     0, r4
        stos    r4, {layer0_value_port}
        stos    r4, {layer0_mode_port}
        lda     {layer_off}, r4
        stos    r4, {layer1_mode_port}
        stos    r4, {layer2_mode_port}
        stos    r4, {layer3_mode_port}
        lda     glyph_patterns, r5      # the glyphs' patterns, a row a word
        lda     {glyph_port}, r6
        lda     {glyph_words}, r7
glyph_copy:
        ld      0(r5), r8
        st      r8, 0(r6)
        addo    4, r5, r5
        addo    4, r6, r6
        subo    1, r7, r7
        cmpobne 0, r7, glyph_copy
        lda     {label0_p}, r6          # "P1" and "P2"
        mov     {glyph_p}, r4
        bal     line_glyph
        lda     {label0_n}, r6
        mov     1, r4
        bal     line_glyph
        lda     {label1_p}, r6
        mov     {glyph_p}, r4
        bal     line_glyph
        lda     {label1_n}, r6
        mov     2, r4
        bal     line_glyph
        mov     1, r4
        st      r4, 76(g5)
        subo    1, 0, r4                # no score shown yet: both sides' digits follow
        st      r4, 80(g5)
        st      r4, 84(g5)
line_set:
        ld      36(g5), r4
        ld      80(g5), r5
        cmpobne r4, r5, line_digits
        ld      40(g5), r4
        ld      84(g5), r5
        cmpobe  r4, r5, line_done
line_digits:
        ld      36(g5), r4
        st      r4, 80(g5)
        lda     {digits0}, r6
        bal     line_number
        ld      40(g5), r4
        st      r4, 84(g5)
        lda     {digits1}, r6
        bal     line_number
line_done:
        mov     r13, g14
        bx      (g14)

# r4 a score, r6 the square of its first digit; link g14. Two digits; a score above {score_max}
# shows as {score_max}.
line_number:
        mov     g14, r12
        lda     {score_max}, r7
        cmpobge r7, r4, number_ok       # max >= score
        mov     r7, r4
number_ok:
        mov     r4, r9
        divo    10, r9, r4              # the tens
        bal     line_glyph
        remo    10, r9, r4              # the ones, a square on
        lda     {square_bytes}(r6), r6
        bal     line_glyph
        mov     r12, g14
        bx      (g14)

# r4 a glyph, r6 the tile-map address of its square; link g14. The square's four tiles name the
# glyph's four patterns, in front of the shapes.
line_glyph:
        shlo    2, r4, r8
        lda     {glyph_entry}, r10
        addo    r10, r8, r8
        stos    r8, 0(r6)
        addo    1, r8, r8
        stos    r8, 2(r6)
        addo    1, r8, r8
        stos    r8, {row_bytes}(r6)
        addo    1, r8, r8
        stos    r8, {row_bytes_next}(r6)
        bx      (g14)

# The list's first words: the frame's parameters (a batch over the whole picture) and the
# projection scale (half the picture's size), under which a point at the depth {depth} lies one
# view unit from the centre for each pixel.
list_prefix:
{list_prefix}

# A target inside the play area (the picture below the score line) from two draws of the
# random hook; link g14.
new_target:
        call    {random_site}           # g0 := a draw of 16 bits
        lda     {field_w}, r12
        remo    r12, g0, r11
        st      r11, 44(g5)
        call    {random_site}
        st      g0, 56(g5)
        lda     {field_h_play}, r12
        remo    r12, g0, r11
        lda     {field_top}, r12
        addo    r12, r11, r11
        st      r11, 48(g5)
        ld      52(g5), r11
        addo    2, r11, r11
        st      r11, 52(g5)
        bx      (g14)

# The score line's glyphs ({glyph_count} of them: the digits, then "P"), four patterns each.
glyph_patterns:
{glyph_patterns}

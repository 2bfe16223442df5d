# The shader container packer and the rule that compiles one GLSL file into a container.
# Included by platform/d3d (which runs it) and by tools/shader_pack; the first include
# defines the target.
include_guard(GLOBAL)

find_program(ZQR_GLSLANG glslangValidator REQUIRED)

add_executable(zqr_shader_pack
  ${ZQR_ROOT}/tools/shader_pack/shader_pack.cpp
  ${ZQR_ROOT}/platform/d3d/shader_container.cpp)
target_link_libraries(zqr_shader_pack PRIVATE zqr_flags fmt::fmt)

# zqr_compile_shader(<glsl> <declaration> <out dir> <container variable>)
# glslang compiles the GLSL file to SPIR-V (a broken file fails the build), then the packer
# checks it against the declaration and writes the container. Includes are found beside the
# file and in platform/d3d/shaders (the register map every shader shares).
function(zqr_compile_shader glsl decl out_dir out_var)
  get_filename_component(base ${glsl} NAME)
  get_filename_component(dir ${glsl} DIRECTORY)
  set(spv ${out_dir}/${base}.spv)
  set(container ${out_dir}/${base}.zqsh)
  set(shared_dir ${ZQR_ROOT}/platform/d3d/shaders)
  file(GLOB includes ${dir}/*.glsl ${shared_dir}/*.glsl)
  add_custom_command(
    OUTPUT ${spv}
    COMMAND ${ZQR_GLSLANG} -V --target-env vulkan1.3 -I${dir} -I${shared_dir} -o ${spv} ${glsl}
    DEPENDS ${glsl} ${includes}
    COMMENT "Compiling ${base} to SPIR-V"
    VERBATIM)
  add_custom_command(
    OUTPUT ${container}
    COMMAND zqr_shader_pack pack ${spv} ${decl} ${container}
    DEPENDS ${spv} ${decl} zqr_shader_pack
    COMMENT "Packing ${base}"
    VERBATIM)
  set(${out_var} ${container} PARENT_SCOPE)
endfunction()

# zqr_pack_shader_archive(<out archive> <container>...)
# Packs containers into one "FArc" archive of stored members named <shader name>.zqsh.
function(zqr_pack_shader_archive archive)
  add_custom_command(
    OUTPUT ${archive}
    COMMAND zqr_shader_pack archive ${archive} ${ARGN}
    DEPENDS ${ARGN} zqr_shader_pack
    COMMENT "Packing the shader archive"
    VERBATIM)
endfunction()

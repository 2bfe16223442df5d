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
# checks it against the declaration and writes the container.
function(zqr_compile_shader glsl decl out_dir out_var)
  get_filename_component(base ${glsl} NAME)
  get_filename_component(dir ${glsl} DIRECTORY)
  set(spv ${out_dir}/${base}.spv)
  set(container ${out_dir}/${base}.zqsh)
  file(GLOB includes ${dir}/*.glsl)
  add_custom_command(
    OUTPUT ${spv}
    COMMAND ${ZQR_GLSLANG} -V --target-env vulkan1.3 -I${dir} -o ${spv} ${glsl}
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

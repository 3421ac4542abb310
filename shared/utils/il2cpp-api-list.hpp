// The runtime's exported C interface: one line per export il2cpp_<name>, in the
// order in which the framework binds them. The includer defines
//
//     IL2CPP_API(return type, name, (parameters))
//
// before including this file (no include guard: it is meant to be expanded more
// than once). Function-pointer parameters use the named types of
// il2cpp-records.hpp, so that every line is a clean macro argument. Assembly
// includes the list for the entry names alone, without the records.

#ifndef __ASSEMBLER__
#include "il2cpp-records.hpp"
#endif

#ifndef IL2CPP_API
#error "define IL2CPP_API(return type, name, (parameters)) before including il2cpp-api-list.hpp"
#endif

// clang-format off

// Start-up and configuration
IL2CPP_API(int, init, (const char* domain_name))
IL2CPP_API(int, init_utf16, (const Il2CppChar* domain_name))
IL2CPP_API(void, shutdown, ())
IL2CPP_API(void, set_config_dir, (const char* config_path))
IL2CPP_API(void, set_data_dir, (const char* data_path))
IL2CPP_API(void, set_temp_dir, (const char* temp_path))
IL2CPP_API(void, set_commandline_arguments, (int argc, const char* const argv[], const char* basedir))
IL2CPP_API(void, set_commandline_arguments_utf16,
           (int argc, const Il2CppChar* const argv[], const char* basedir))
IL2CPP_API(void, set_config_utf16, (const Il2CppChar* executablePath))
IL2CPP_API(void, set_config, (const char* executablePath))
IL2CPP_API(void, set_memory_callbacks, (Il2CppMemoryCallbacks* callbacks))
IL2CPP_API(const Il2CppImage*, get_corlib, ())
IL2CPP_API(void, add_internal_call, (const char* name, Il2CppMethodPointer method))
IL2CPP_API(Il2CppMethodPointer, resolve_icall, (const char* name))
IL2CPP_API(void*, alloc, (size_t size))
IL2CPP_API(void, free, (void* ptr))

// Arrays and assemblies
IL2CPP_API(Il2CppClass*, array_class_get, (Il2CppClass* element_class, uint32_t rank))
IL2CPP_API(uint32_t, array_length, (Il2CppArray* array))
IL2CPP_API(uint32_t, array_get_byte_length, (Il2CppArray* array))
IL2CPP_API(Il2CppArray*, array_new, (Il2CppClass* elementTypeInfo, il2cpp_array_size_t length))
IL2CPP_API(Il2CppArray*, array_new_specific, (Il2CppClass* arrayTypeInfo, il2cpp_array_size_t length))
IL2CPP_API(Il2CppArray*, array_new_full,
           (Il2CppClass* array_class, il2cpp_array_size_t* lengths, il2cpp_array_size_t* lower_bounds))
IL2CPP_API(Il2CppClass*, bounded_array_class_get, (Il2CppClass* element_class, uint32_t rank, bool bounded))
IL2CPP_API(int, array_element_size, (const Il2CppClass* array_class))
IL2CPP_API(const Il2CppImage*, assembly_get_image, (const Il2CppAssembly* assembly))

// Classes
IL2CPP_API(const Il2CppType*, class_enum_basetype, (Il2CppClass* klass))
IL2CPP_API(bool, class_is_generic, (const Il2CppClass* klass))
IL2CPP_API(bool, class_is_inflated, (const Il2CppClass* klass))
IL2CPP_API(bool, class_is_assignable_from, (Il2CppClass* klass, Il2CppClass* oklass))
IL2CPP_API(bool, class_is_subclass_of, (Il2CppClass* klass, Il2CppClass* klassc, bool check_interfaces))
IL2CPP_API(bool, class_has_parent, (Il2CppClass* klass, Il2CppClass* klassc))
IL2CPP_API(Il2CppClass*, class_from_il2cpp_type, (const Il2CppType* type))
IL2CPP_API(Il2CppClass*, class_from_name, (const Il2CppImage* image, const char* namespaze, const char* name))
IL2CPP_API(Il2CppClass*, class_from_system_type, (Il2CppReflectionType* type))
IL2CPP_API(Il2CppClass*, class_get_element_class, (Il2CppClass* klass))
IL2CPP_API(const EventInfo*, class_get_events, (Il2CppClass* klass, void** iter))
IL2CPP_API(FieldInfo*, class_get_fields, (Il2CppClass* klass, void** iter))
IL2CPP_API(Il2CppClass*, class_get_nested_types, (Il2CppClass* klass, void** iter))
IL2CPP_API(Il2CppClass*, class_get_interfaces, (Il2CppClass* klass, void** iter))
IL2CPP_API(const PropertyInfo*, class_get_properties, (Il2CppClass* klass, void** iter))
IL2CPP_API(const PropertyInfo*, class_get_property_from_name, (Il2CppClass* klass, const char* name))
IL2CPP_API(FieldInfo*, class_get_field_from_name, (Il2CppClass* klass, const char* name))
IL2CPP_API(const MethodInfo*, class_get_methods, (Il2CppClass* klass, void** iter))
IL2CPP_API(const MethodInfo*, class_get_method_from_name,
           (Il2CppClass* klass, const char* name, int argsCount))
IL2CPP_API(const char*, class_get_name, (Il2CppClass* klass))
IL2CPP_API(const char*, class_get_namespace, (Il2CppClass* klass))
IL2CPP_API(Il2CppClass*, class_get_parent, (Il2CppClass* klass))
IL2CPP_API(Il2CppClass*, class_get_declaring_type, (Il2CppClass* klass))
IL2CPP_API(int32_t, class_instance_size, (Il2CppClass* klass))
IL2CPP_API(size_t, class_num_fields, (const Il2CppClass* enumKlass))
IL2CPP_API(bool, class_is_valuetype, (const Il2CppClass* klass))
IL2CPP_API(int32_t, class_value_size, (Il2CppClass* klass, uint32_t* align))
IL2CPP_API(bool, class_is_blittable, (const Il2CppClass* klass))
IL2CPP_API(int, class_get_flags, (const Il2CppClass* klass))
IL2CPP_API(bool, class_is_abstract, (const Il2CppClass* klass))
IL2CPP_API(bool, class_is_interface, (const Il2CppClass* klass))
IL2CPP_API(int, class_array_element_size, (const Il2CppClass* klass))
IL2CPP_API(Il2CppClass*, class_from_type, (const Il2CppType* type))
IL2CPP_API(const Il2CppType*, class_get_type, (Il2CppClass* klass))
IL2CPP_API(uint32_t, class_get_type_token, (Il2CppClass* klass))
IL2CPP_API(bool, class_has_attribute, (Il2CppClass* klass, Il2CppClass* attr_class))
IL2CPP_API(bool, class_has_references, (Il2CppClass* klass))
IL2CPP_API(bool, class_is_enum, (const Il2CppClass* klass))
IL2CPP_API(const Il2CppImage*, class_get_image, (Il2CppClass* klass))
IL2CPP_API(const char*, class_get_assemblyname, (const Il2CppClass* klass))
IL2CPP_API(int, class_get_rank, (const Il2CppClass* klass))
IL2CPP_API(size_t, class_get_bitmap_size, (const Il2CppClass* klass))
IL2CPP_API(void, class_get_bitmap, (Il2CppClass* klass, size_t* bitmap))

// Statistics and domain
IL2CPP_API(bool, stats_dump_to_file, (const char* path))
IL2CPP_API(uint64_t, stats_get_value, (Il2CppStat stat))
IL2CPP_API(Il2CppDomain*, domain_get, ())
IL2CPP_API(const Il2CppAssembly*, domain_assembly_open, (Il2CppDomain* domain, const char* name))
IL2CPP_API(const Il2CppAssembly**, domain_get_assemblies, (const Il2CppDomain* domain, size_t* size))

// Exceptions
IL2CPP_API(Il2CppException*, exception_from_name_msg,
           (const Il2CppImage* image, const char* name_space, const char* name, const char* msg))
IL2CPP_API(Il2CppException*, get_exception_argument_null, (const char* arg))
IL2CPP_API(void, format_exception, (const Il2CppException* ex, char* message, int message_size))
IL2CPP_API(void, format_stack_trace, (const Il2CppException* ex, char* output, int output_size))
IL2CPP_API(void, unhandled_exception, (Il2CppException* ex))

// Fields
IL2CPP_API(int, field_get_flags, (FieldInfo* field))
IL2CPP_API(const char*, field_get_name, (FieldInfo* field))
IL2CPP_API(Il2CppClass*, field_get_parent, (FieldInfo* field))
IL2CPP_API(size_t, field_get_offset, (FieldInfo* field))
IL2CPP_API(const Il2CppType*, field_get_type, (FieldInfo* field))
IL2CPP_API(void, field_get_value, (Il2CppObject* obj, FieldInfo* field, void* value))
IL2CPP_API(Il2CppObject*, field_get_value_object, (FieldInfo* field, Il2CppObject* obj))
IL2CPP_API(bool, field_has_attribute, (FieldInfo* field, Il2CppClass* attr_class))
IL2CPP_API(void, field_set_value, (Il2CppObject* obj, FieldInfo* field, void* value))
IL2CPP_API(void, field_static_get_value, (FieldInfo* field, void* value))
IL2CPP_API(void, field_static_set_value, (FieldInfo* field, void* value))
IL2CPP_API(void, field_set_value_object, (Il2CppObject* instance, FieldInfo* field, Il2CppObject* value))

// Garbage collector and handles
IL2CPP_API(void, gc_collect, (int maxGenerations))
IL2CPP_API(int32_t, gc_collect_a_little, ())
IL2CPP_API(void, gc_disable, ())
IL2CPP_API(void, gc_enable, ())
IL2CPP_API(bool, gc_is_disabled, ())
IL2CPP_API(int64_t, gc_get_used_size, ())
IL2CPP_API(int64_t, gc_get_heap_size, ())
IL2CPP_API(void, gc_wbarrier_set_field, (Il2CppObject* obj, void** targetAddress, void* object))
IL2CPP_API(uint32_t, gchandle_new, (Il2CppObject* obj, bool pinned))
IL2CPP_API(uint32_t, gchandle_new_weakref, (Il2CppObject* obj, bool track_resurrection))
IL2CPP_API(Il2CppObject*, gchandle_get_target, (uint32_t gchandle))
IL2CPP_API(void, gchandle_free, (uint32_t gchandle))
IL2CPP_API(void*, unity_liveness_calculation_begin,
           (Il2CppClass* filter, int max_object_count, il2cpp_register_object_callback callback,
            void* userdata, il2cpp_WorldChangedCallback onWorldStarted,
            il2cpp_WorldChangedCallback onWorldStopped))
IL2CPP_API(void, unity_liveness_calculation_end, (void* state))
IL2CPP_API(void, unity_liveness_calculation_from_root, (Il2CppObject* root, void* state))
IL2CPP_API(void, unity_liveness_calculation_from_statics, (void* state))

// Methods
IL2CPP_API(const Il2CppType*, method_get_return_type, (const MethodInfo* method))
IL2CPP_API(Il2CppClass*, method_get_declaring_type, (const MethodInfo* method))
IL2CPP_API(const char*, method_get_name, (const MethodInfo* method))
IL2CPP_API(const MethodInfo*, method_get_from_reflection, (const Il2CppReflectionMethod* method))
IL2CPP_API(Il2CppReflectionMethod*, method_get_object, (const MethodInfo* method, Il2CppClass* refclass))
IL2CPP_API(bool, method_is_generic, (const MethodInfo* method))
IL2CPP_API(bool, method_is_inflated, (const MethodInfo* method))
IL2CPP_API(bool, method_is_instance, (const MethodInfo* method))
IL2CPP_API(uint32_t, method_get_param_count, (const MethodInfo* method))
IL2CPP_API(const Il2CppType*, method_get_param, (const MethodInfo* method, uint32_t index))
IL2CPP_API(Il2CppClass*, method_get_class, (const MethodInfo* method))
IL2CPP_API(bool, method_has_attribute, (const MethodInfo* method, Il2CppClass* attr_class))
IL2CPP_API(uint32_t, method_get_flags, (const MethodInfo* method, uint32_t* iflags))
IL2CPP_API(uint32_t, method_get_token, (const MethodInfo* method))
IL2CPP_API(const char*, method_get_param_name, (const MethodInfo* method, uint32_t index))

// Profiler
IL2CPP_API(void, profiler_install, (Il2CppProfiler* prof, Il2CppProfileFunc shutdown_callback))
IL2CPP_API(void, profiler_set_events, (Il2CppProfileFlags events))
IL2CPP_API(void, profiler_install_enter_leave,
           (Il2CppProfileMethodFunc enter, Il2CppProfileMethodFunc fleave))
IL2CPP_API(void, profiler_install_allocation, (Il2CppProfileAllocFunc callback))
IL2CPP_API(void, profiler_install_gc,
           (Il2CppProfileGCFunc callback, Il2CppProfileGCResizeFunc heap_resize_callback))
IL2CPP_API(void, profiler_install_fileio, (Il2CppProfileFileIOFunc callback))
IL2CPP_API(void, profiler_install_thread, (Il2CppProfileThreadFunc start, Il2CppProfileThreadFunc end))

// Properties
IL2CPP_API(uint32_t, property_get_flags, (PropertyInfo* prop))
IL2CPP_API(const MethodInfo*, property_get_get_method, (PropertyInfo* prop))
IL2CPP_API(const MethodInfo*, property_get_set_method, (PropertyInfo* prop))
IL2CPP_API(const char*, property_get_name, (PropertyInfo* prop))
IL2CPP_API(Il2CppClass*, property_get_parent, (PropertyInfo* prop))

// Objects and monitors
IL2CPP_API(Il2CppClass*, object_get_class, (Il2CppObject* obj))
IL2CPP_API(uint32_t, object_get_size, (Il2CppObject* obj))
IL2CPP_API(const MethodInfo*, object_get_virtual_method, (Il2CppObject* obj, const MethodInfo* method))
IL2CPP_API(Il2CppObject*, object_new, (const Il2CppClass* klass))
IL2CPP_API(void*, object_unbox, (Il2CppObject* obj))
IL2CPP_API(Il2CppObject*, value_box, (Il2CppClass* klass, void* data))
IL2CPP_API(void, monitor_enter, (Il2CppObject* obj))
IL2CPP_API(bool, monitor_try_enter, (Il2CppObject* obj, uint32_t timeout))
IL2CPP_API(void, monitor_exit, (Il2CppObject* obj))
IL2CPP_API(void, monitor_pulse, (Il2CppObject* obj))
IL2CPP_API(void, monitor_pulse_all, (Il2CppObject* obj))
IL2CPP_API(void, monitor_wait, (Il2CppObject* obj))
IL2CPP_API(bool, monitor_try_wait, (Il2CppObject* obj, uint32_t timeout))

// Invocation
IL2CPP_API(Il2CppObject*, runtime_invoke,
           (const MethodInfo* method, void* obj, void** params, Il2CppException** exc))
IL2CPP_API(Il2CppObject*, runtime_invoke_convert_args,
           (const MethodInfo* method, void* obj, Il2CppObject** params, int paramCount,
            Il2CppException** exc))
IL2CPP_API(void, runtime_class_init, (Il2CppClass* klass))
IL2CPP_API(void, runtime_object_init, (Il2CppObject* obj))
IL2CPP_API(void, runtime_object_init_exception, (Il2CppObject* obj, Il2CppException** exc))
IL2CPP_API(void, runtime_unhandled_exception_policy_set, (Il2CppRuntimeUnhandledExceptionPolicy value))

// Strings
IL2CPP_API(int32_t, string_length, (Il2CppString* str))
IL2CPP_API(Il2CppChar*, string_chars, (Il2CppString* str))
IL2CPP_API(Il2CppString*, string_new, (const char* str))
IL2CPP_API(Il2CppString*, string_new_len, (const char* str, uint32_t length))
IL2CPP_API(Il2CppString*, string_new_utf16, (const Il2CppChar* text, int32_t len))
IL2CPP_API(Il2CppString*, string_new_wrapper, (const char* str))
IL2CPP_API(Il2CppString*, string_intern, (Il2CppString* str))
IL2CPP_API(Il2CppString*, string_is_interned, (Il2CppString* str))

// Threads and frames
IL2CPP_API(Il2CppThread*, thread_current, ())
IL2CPP_API(Il2CppThread*, thread_attach, (Il2CppDomain* domain))
IL2CPP_API(void, thread_detach, (Il2CppThread* thread))
IL2CPP_API(Il2CppThread**, thread_get_all_attached_threads, (size_t* size))
IL2CPP_API(bool, is_vm_thread, (Il2CppThread* thread))
IL2CPP_API(void, current_thread_walk_frame_stack, (Il2CppFrameWalkFunc func, void* user_data))
IL2CPP_API(void, thread_walk_frame_stack, (Il2CppThread* thread, Il2CppFrameWalkFunc func, void* user_data))
IL2CPP_API(bool, current_thread_get_top_frame, (Il2CppStackFrameInfo* frame))
IL2CPP_API(bool, thread_get_top_frame, (Il2CppThread* thread, Il2CppStackFrameInfo* frame))
IL2CPP_API(bool, current_thread_get_frame_at, (int32_t offset, Il2CppStackFrameInfo* frame))
IL2CPP_API(bool, thread_get_frame_at, (Il2CppThread* thread, int32_t offset, Il2CppStackFrameInfo* frame))
IL2CPP_API(int32_t, current_thread_get_stack_depth, ())
IL2CPP_API(int32_t, thread_get_stack_depth, (Il2CppThread* thread))

// Types
IL2CPP_API(Il2CppObject*, type_get_object, (const Il2CppType* type))
IL2CPP_API(int, type_get_type, (const Il2CppType* type))
IL2CPP_API(Il2CppClass*, type_get_class_or_element_class, (const Il2CppType* type))
IL2CPP_API(char*, type_get_name, (const Il2CppType* type))
IL2CPP_API(bool, type_is_byref, (const Il2CppType* type))
IL2CPP_API(uint32_t, type_get_attrs, (const Il2CppType* type))
IL2CPP_API(bool, type_equals, (const Il2CppType* type, const Il2CppType* otherType))
IL2CPP_API(char*, type_get_assembly_qualified_name, (const Il2CppType* type))

// Images
IL2CPP_API(const Il2CppAssembly*, image_get_assembly, (const Il2CppImage* image))
IL2CPP_API(const char*, image_get_name, (const Il2CppImage* image))
IL2CPP_API(const char*, image_get_filename, (const Il2CppImage* image))
IL2CPP_API(const MethodInfo*, image_get_entry_point, (const Il2CppImage* image))
IL2CPP_API(size_t, image_get_class_count, (const Il2CppImage* image))
IL2CPP_API(const Il2CppClass*, image_get_class, (const Il2CppImage* image, size_t index))

// Miscellaneous
IL2CPP_API(Il2CppManagedMemorySnapshot*, capture_memory_snapshot, ())
IL2CPP_API(void, free_captured_memory_snapshot, (Il2CppManagedMemorySnapshot* snapshot))
IL2CPP_API(void, set_find_plugin_callback, (Il2CppSetFindPlugInCallback method))
IL2CPP_API(void, register_log_callback, (Il2CppLogCallback method))
IL2CPP_API(void, debugger_set_agent_options, (const char* options))
IL2CPP_API(bool, is_debugger_attached, ())
IL2CPP_API(void, unity_install_unitytls_interface, (const void* unitytlsInterfaceStruct))

// Custom attributes
IL2CPP_API(Il2CppCustomAttrInfo*, custom_attrs_from_class, (Il2CppClass* klass))
IL2CPP_API(Il2CppCustomAttrInfo*, custom_attrs_from_method, (const MethodInfo* method))
IL2CPP_API(Il2CppObject*, custom_attrs_get_attr, (Il2CppCustomAttrInfo* ainfo, Il2CppClass* attr_klass))
IL2CPP_API(bool, custom_attrs_has_attr, (Il2CppCustomAttrInfo* ainfo, Il2CppClass* attr_klass))
IL2CPP_API(Il2CppArray*, custom_attrs_construct, (Il2CppCustomAttrInfo* cinfo))
IL2CPP_API(void, custom_attrs_free, (Il2CppCustomAttrInfo* ainfo))

// clang-format on
